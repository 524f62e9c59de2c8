// The screen colour picker on a real X server (the headless Xvfb), driven by xdotool.
#include "dev/DevUtilities.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>

namespace {
// Paints its whole area in pure red, so any pixel picked inside it has the known value #FF0000.
class Swatch : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(255, 0, 0)); }
};

// Runs xdotool with the given arguments and waits up to 5 s. It fails the test if the tool does
// not finish in time or exits non-zero, and the failure shows the tool's stderr. A failed ASSERT
// here returns from this helper only.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(5000)) << "xdotool did not run";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}
} // namespace

TEST(ColorPicker, AClickPicksThePixelAndEscapeCancels)
{
    // xdotool drives an X server, so the test only holds on the xcb platform.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs the X server of scripts/headless";
    Swatch swatch;
    // With no frame and no window manager placement, the swatch sits exactly at 100,100 and spans
    // to 300,300.
    swatch.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    swatch.setGeometry(100, 100, 200, 200);
    swatch.show();
    ASSERT_TRUE(waitUntil([&] { return swatch.isExposed(); }));
    // Lets the first paint land before anything reads the screen.
    QCoreApplication::processEvents();
    // The point 200,200 is the swatch's centre (100 + 200/2), so the pixel under the pointer is
    // red.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200")});

    DevUtilities tools;
    QSignalSpy picked(&tools, &DevUtilities::colorPicked);
    // Each row pairs the input sent while the picker is up with the colour the signal must carry.
    // An empty string means a cancel.
    const struct {
        QStringList action;
        QString expected;
    } cases[] = {
        {{QStringLiteral("click"), QStringLiteral("1")}, QStringLiteral("#FF0000")},
        {{QStringLiteral("key"), QStringLiteral("Escape")}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action.join(u' ').toStdString());
        // The clipboard is seeded so the last check can tell whether the picker wrote to it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The spy is cleared so each row counts only its own emission.
        picked.clear();
        // No portal runs on this bus, so Halvio's own picker comes up.
        tools.pickColor();
        // Waits for a top-level window other than the swatch to be exposed, which is the picker on
        // screen. Input sent earlier would arrive before the picker could take it.
        ASSERT_TRUE(waitUntil([&] {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            return std::any_of(windows.begin(), windows.end(), [&](QWindow *w) { return w != &swatch && w->isExposed(); });
        }));
        xdotool(c.action);
        // A cancel emits too, with an empty string, so both rows wait for exactly one emission.
        ASSERT_TRUE(waitUntil([&] { return picked.count() == 1; }));
        EXPECT_EQ(picked.first().first().toString(), c.expected);
        // A click puts the colour on the clipboard. Escape leaves the clipboard as it was,
        // "before".
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected.isEmpty() ? QStringLiteral("before") : c.expected);
    }
}
