// The real app on the X server of scripts/headless, driven by a real pointer
// (xdotool) and seen through screenshots and the control interface.
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>


namespace {
class NotchOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server: run it through scripts/headless";
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        pointer(960, 700);
    }

    int run(const QString &program, const QStringList &args) { return m_sandbox.run(program, args).exitCode; }
    void pointer(int x, int y) { run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)}); }
    QJsonObject state() { return m_sandbox.state(); }
    QString status() { return state().value(QStringLiteral("status")).toString(); }
    void startApp() { ASSERT_TRUE(m_sandbox.launch()) << "the app did not come up"; }

    QImage screenshot()
    {
        const QString file = m_sandbox.homePath(QStringLiteral("shot.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return QImage(file);
    }

    AppSandbox m_sandbox{QStringLiteral("xcb")};
};

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}
} // namespace

TEST_F(NotchOnScreen, TheClosedNotchHangsFromTheTopCentreAndOpensOnRest)
{
    startApp();
    const QJsonObject s = state();
    const double notchHeight = s.value(QStringLiteral("notchSize")).toObject().value(QStringLiteral("height")).toDouble();
    ASSERT_EQ(notchHeight, 24.0) << "Xvfb has no top panel";

    // The black silhouette: 197 wide along the top edge (the flares), as
    // high as the notch. Measured once the window has mapped and painted.
    int blackInTopRow = 0;
    int blackDown = 0;
    const bool measured = waitUntil(
        [&] {
            const QImage shot = screenshot();
            if (shot.isNull())
                return false;
            // The flares' tips are antialiased: count every pixel the shape
            // darkens, not only the fully black ones.
            const QRgb desktop = shot.pixel(700, 0);
            blackInTopRow = 0;
            for (int x = 800; x < 1120; ++x)
                blackInTopRow += qGray(shot.pixel(x, 0)) < qGray(desktop) - 30;
            blackDown = 0;
            while (blackDown < 100 && isBlack(shot.pixel(960, blackDown)))
                ++blackDown;
            // 197 wide; the flares' antialiased tips hide up to two pixels
            // on each side.
            return blackInTopRow >= 193 && blackInTopRow <= 197 && blackDown == 24;
        },
        10000);
    EXPECT_TRUE(measured) << "top row " << blackInTopRow << " black pixels, " << blackDown << " high";

    // Resting on the notch opens the card; leaving closes it.
    pointer(960, 10);
    EXPECT_TRUE(waitUntil([&] { return status() == u"open"; }, 5000));
    pointer(960, 700);
    EXPECT_TRUE(waitUntil([&] { return status() == u"closed"; }, 5000));
}

TEST_F(NotchOnScreen, ClicksBesideTheNotchReachTheWindowBelow)
{
    startApp();
    // A window under the panel (780 × 300 at the top centre) but off the notch.
    QProcess *below = m_sandbox.spawn(QStringLiteral(HALVIO_DRAG_SOURCE), {QStringLiteral("--at"), QStringLiteral("1200,150"),
                                                                   QStringLiteral("--text"), QStringLiteral("x")});
    ASSERT_TRUE(waitUntil([&] { return below->canReadLine(); }));
    ASSERT_EQ(below->readLine().trimmed(), "ready");
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1250"), QStringLiteral("180"),
                                    QStringLiteral("click"), QStringLiteral("1")});
    // The window took the press (it starts a drag and reports its end).
    EXPECT_TRUE(waitUntil([&] { return below->canReadLine(); }, 5000)) << "the click did not reach the window below";
    EXPECT_EQ(status(), QStringLiteral("closed"));
}

TEST_F(NotchOnScreen, AFileDraggedOntoTheNotchLandsOnTheShelfButTextDoesNot)
{
    startApp();
    const QString file = m_sandbox.homePath(QStringLiteral("dropped report.txt"));
    QFile(file).open(QIODevice::WriteOnly);

    auto dragOntoNotch = [&](const QStringList &what) {
        QProcess *source = m_sandbox.spawn(QStringLiteral(HALVIO_DRAG_SOURCE), QStringList{QStringLiteral("--at"), QStringLiteral("200,600")} + what);
        EXPECT_TRUE(waitUntil([&] { return source->canReadLine(); }));
        source->readLine();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("250"), QStringLiteral("640"),
                                        QStringLiteral("mousedown"), QStringLiteral("1")});
        for (const auto &[x, y] : {std::pair{400, 500}, {700, 300}, {900, 100}, {950, 20}, {960, 12}, {962, 14}})
            pointer(x, y);
        return source;
    };

    // Text: no drop target and no shelf (resting on the notch may still open
    // the card on its last tab, as hovering does).
    QProcess *text = dragOntoNotch({QStringLiteral("--text"), QStringLiteral("hello")});
    waitUntil([] { return false; }, 600);
    QJsonObject s = state();
    EXPECT_FALSE(s.value(QStringLiteral("isDropTargeted")).toBool());
    EXPECT_EQ(s.value(QStringLiteral("tab")).toString(), QStringLiteral("home"));
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return text->canReadLine(); }, 5000));
    EXPECT_TRUE(state().value(QStringLiteral("shelf")).toObject().value(QStringLiteral("items")).toArray().isEmpty());
    pointer(960, 700);
    m_sandbox.cli({QStringLiteral("close")});
    ASSERT_TRUE(waitUntil([&] { return status() == u"closed"; }, 3000));

    // A file: the card opens on the shelf, and the drop shelves it.
    QProcess *files = dragOntoNotch({QStringLiteral("--files"), file});
    EXPECT_TRUE(waitUntil([&] { return status() == u"open"; }, 5000));
    EXPECT_EQ(state().value(QStringLiteral("tab")).toString(), QStringLiteral("shelf"));
    pointer(960, 100);
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return files->canReadLine(); }, 5000));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonArray items = state().value(QStringLiteral("shelf")).toObject().value(QStringLiteral("items")).toArray();
            return items.size() == 1 && items.at(0).toString() == file;
        },
        5000));
}

TEST_F(NotchOnScreen, ThePointerMovingElsewhereWakesNothingUntilItReachesTheNotch)
{
    startApp();
    auto pointerState = [&] { return state().value(QStringLiteral("pointer")).toObject(); };
    ASSERT_TRUE(waitUntil([&] { return !pointerState().value(QStringLiteral("polling")).toBool(true); }, 5000));
    const double ticks = pointerState().value(QStringLiteral("pollTicks")).toDouble();

    // All over the screen, the panel's empty parts beside the notch included.
    for (int i = 0; i < 40; ++i)
        pointer(100 + (i * 211) % 1700, i % 2 ? 150 + (i * 37) % 130 : 300 + (i * 97) % 700);
    QJsonObject s = pointerState();
    EXPECT_FALSE(s.value(QStringLiteral("polling")).toBool(true));
    EXPECT_EQ(s.value(QStringLiteral("pollTicks")).toDouble(), ticks);
    EXPECT_EQ(status(), QStringLiteral("closed"));

    // Reaching the notch starts following the pointer; leaving ends it.
    pointer(960, 10);
    EXPECT_TRUE(waitUntil([&] { return status() == u"open"; }, 5000));
    EXPECT_TRUE(pointerState().value(QStringLiteral("polling")).toBool());
    pointer(960, 700);
    EXPECT_TRUE(waitUntil([&] { return status() == u"closed" && !pointerState().value(QStringLiteral("polling")).toBool(true); }, 5000));
}

TEST_F(NotchOnScreen, WhereOnlyAnXEmbedTrayAppearsItsIconComesFromTheHelperNotTheApp)
{
    QProcess *app = m_sandbox.launch();
    ASSERT_TRUE(app) << "the app did not come up";
    const QString pid = QString::number(app->processId());
    EXPECT_EQ(state().value(QStringLiteral("tray")).toString(), QStringLiteral("none"));

    m_sandbox.spawn(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                               QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                                               QStringLiteral("32")});
    EXPECT_TRUE(waitUntil([&] { return state().value(QStringLiteral("tray")).toString() == u"xembed"; }, 10000))
        << "the tray's arrival went unnoticed";
    EXPECT_EQ(run(QStringLiteral("pgrep"), {QStringLiteral("-P"), pid, QStringLiteral("-x"), QStringLiteral("halvio-tray")}), 0)
        << "no helper runs";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6Widgets")) << "the app loaded the widgets library";
}
