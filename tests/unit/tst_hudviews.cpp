// The HUD views over a HUD manager in known states: the symbol, its colour,
// and how full each meter segment is.
#include "app/AppSettings.h"
#include "base/Defaults.h"
#include "hud/HUDManager.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>


namespace {
// Delegates of a Repeater are items of the row, not its QObject children.
QQuickItem *segmentOf(QQuickItem *meter, int index)
{
    // Only the meter's direct child items are searched, so index 7 looks for an item named
    // segment7 one level down. With no match the result is nullptr, and every caller stops on that
    // with ASSERT_TRUE.
    const QString name = QStringLiteral("segment%1").arg(index);
    for (QQuickItem *child : meter->childItems()) {
        if (child->objectName() == name)
            return child;
    }
    return nullptr;
}

class HudViewsTest : public ::testing::Test
{
protected:
    // The inline indicator (icon and meter) over the manager as it is now.
    std::unique_ptr<QQuickItem> load()
    {
        QQmlComponent component(&engine);
        component.setData("import Halvio\nHUDInlineIndicator {}\n", QUrl());
        // The manager goes in as an initial property, so the view's bindings see it while the
        // component is being created instead of first running with no manager.
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("hud"), QVariant::fromValue(&hud)}}));
        // A failed creation is recorded here but does not end the test; the null pointer returned
        // lets the caller's ASSERT_TRUE stop it.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }

    // Members are built in declaration order and each takes the one above it: settings reads
    // defaults and the manager takes settings. Moving one of them up would hand it an unbuilt
    // object.
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    HUDManager hud {&settings};
    ViewEngine engine;
};

TEST_F(HudViewsTest, SymbolMeterAndColourByState)
{
    const QColor yellow(QStringLiteral("#ffd60a"));
    const QColor white(Qt::white);
    // The expected fills fit the value spread over 16 segments. 0.53 × 16 = 8.48, so segments 0 to
    // 7 are full, segment 8 holds 0.48 and segment 9 is empty; 0.49 × 16 = 7.84 leaves segment 7
    // at 0.84, and 0.5 × 16 = 8 fills exactly through segment 7. Muting empties every segment and
    // drops the meter to 0.4 opacity. A volume of zero also empties them, but at full opacity;
    // both show the slashed speaker.
    const struct {
        const char *name;
        HUDKind kind;
        float value;
        bool muted;
        const char *symbol;
        QColor tint;
        double opacity;
        // Fill of segments 7, 8 and 9.
        double fills[3];
    } cases[] = {
        {"half volume", HUDKind::volume, 0.5f, false, "speaker.wave.3.fill", white, 1.0, {1, 0, 0}},
        {"between steps", HUDKind::volume, 0.53f, false, "speaker.wave.3.fill", white, 1.0, {1, 0.48, 0}},
        {"muted", HUDKind::volume, 0.5f, true, "speaker.slash.fill", white, 0.4, {0, 0, 0}},
        {"volume zero", HUDKind::volume, 0.0f, false, "speaker.slash.fill", white, 1.0, {0, 0, 0}},
        {"dim", HUDKind::brightness, 0.49f, false, "sun.min.fill", yellow, 1.0, {0.84, 0, 0}},
        {"bright", HUDKind::brightness, 0.5f, false, "sun.max.fill", yellow, 1.0, {1, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All of the manager's state is set before load(), so each case checks what a freshly
        // created view shows, not how a live view follows a change.
        hud.setVisibleKind(c.kind);
        hud.setIsMuted(c.muted);
        if (c.kind == HUDKind::volume)
            hud.setVolume(c.value);
        else
            hud.setBrightness(c.value);
        auto view = load();
        ASSERT_TRUE(view);
        // value() returns nullptr for a missing index instead of reading out of range, so a view
        // with fewer children fails the ASSERT below rather than crashing.
        QObject *icon = view->childItems().value(0);
        QQuickItem *meter = view->childItems().value(1);
        ASSERT_TRUE(icon && meter);
        EXPECT_EQ(icon->property("symbol").toString(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(icon->property("tint").value<QColor>(), c.tint);
        EXPECT_EQ(meter->property("tint").value<QColor>(), c.tint);
        EXPECT_DOUBLE_EQ(meter->property("opacity").toDouble(), c.opacity);
        for (int i = 0; i < 3; ++i) {
            QQuickItem *segment = segmentOf(meter, 7 + i);
            ASSERT_TRUE(segment);
            EXPECT_NEAR(segment->property("fraction").toDouble(), c.fills[i], 0.01) << "segment " << 7 + i;
        }
        // In these cases segment 0 is full for any unmuted non-zero value and empty otherwise, and
        // the expected value below is computed from the case itself.
        ASSERT_TRUE(segmentOf(meter, 0));
        EXPECT_NEAR(segmentOf(meter, 0)->property("fraction").toDouble(),
            c.muted || c.value == 0.0f ? 0.0 : 1.0, 1e-6);
    }

    // Hidden: no symbol at all.
    hud.setVisibleKind(std::nullopt);
    auto view = load();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->childItems().value(0)->property("symbol").toString(), QString());
}
} // namespace
