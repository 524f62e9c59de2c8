#include "notch/NotchShape.h"
#include "notch/NotchWindowController.h"

#include <gtest/gtest.h>

namespace {
// The points the outline passes through, in drawing order; for each curve
// also the control point of the quadratic it was drawn from.
QList<QPointF> points(const QPainterPath &path)
{
    QList<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            // Stored as a cubic: c1 = p0 + 2/3 (q − p0).
            const QPointF p0 = path.elementAt(i - 1);
            out.append(p0 + (QPointF(e) - p0) * 1.5);
            out.append(path.elementAt(i + 2));
            i += 2;
        } else {
            out.append(e);
        }
    }
    return out;
}

ScreenInfo screen(const QRectF &frame, double inset = 0)
{
    ScreenInfo info;
    info.frame = frame;
    info.availableFrame = frame;
    info.topSafeAreaInset = inset;
    return info;
}
} // namespace

TEST(NotchShape, OutlineFlaresAtTheTopAndRoundsTheBottom)
{
    const QRectF r(0, 0, 197, 32);
    const QList<QPointF> p = points(NotchShape::outline(r, 6, 10));
    // Quadratic segments appear as their control point plus end point.
    const QList<QPointF> expected = {
        {0, 0},                          // top-left
        {6, 0}, {6, 6},                  // flare
        {6, 22},                         // down the left side
        {6, 32}, {16, 32},               // bottom-left corner
        {181, 32},                       // along the bottom
        {191, 32}, {191, 22},            // bottom-right corner
        {191, 6},                        // up the right side
        {191, 0}, {197, 0},              // flare
        {0, 0},                          // closed
    };
    ASSERT_EQ(p.size(), expected.size());
    for (qsizetype i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i], expected[i]) << "point " << i;
}

TEST(NotchShape, BottomRadiusIsClampedToTheRoomLeft)
{
    const struct {
        QRectF rect;
        qreal top, bottom, expected;
    } rows[] = {
        {{0, 0, 197, 24}, 6, 10, 9},   // a 24-high simulated notch
        {{0, 0, 197, 32}, 6, 10, 10},  // room enough
        {{0, 0, 30, 200}, 6, 24, 9},   // too narrow
        {{0, 0, 698, 204}, 19, 24, 24},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rect.height());
        EXPECT_EQ(NotchShape::clampedBottomRadius(row.rect, row.top, row.bottom), row.expected);
    }
    const QList<QPointF> p = points(NotchShape::outline({0, 0, 197, 24}, 6, 10));
    EXPECT_EQ(p[3], QPointF(6, 15)); // down to maxY − 9
    EXPECT_EQ(p[5], QPointF(15, 24));
}

TEST(NotchWindowController, PlacesThePanelOnTheChosenScreen)
{
    const struct {
        const char *name;
        QList<ScreenInfo> screens;
        qsizetype primary;
        std::optional<qsizetype> chosen;
        QRect panel;
    } rows[] = {
        {"one screen", {screen({0, 0, 1920, 1080})}, 0, 0, {570, 0, 780, 300}},
        {"primary second in the list", {screen({0, 0, 1920, 1080}), screen({1920, 0, 2560, 1440})}, 1, 1, {1920 + 890, 0, 780, 300}},
        {"a notched screen wins over the primary", {screen({-1512, 0, 1512, 982}, 38), screen({0, 0, 2560, 1440})}, 1, 0,
         {-1512 + 366, 0, 780, 300}},
        {"no screen", {}, -1, std::nullopt, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto chosen = NotchWindowController::chooseScreen(row.screens, row.primary);
        EXPECT_EQ(chosen, row.chosen);
        if (chosen) {
            EXPECT_EQ(NotchWindowController::panelFrame(row.screens[*chosen].frame), row.panel);
        }
    }
}
