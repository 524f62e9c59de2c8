// Frame times of the notch panel while the card opens and closes, on the
// software scene graph, and a bare translucent Qt Quick window to compare
// the idle app against.
//   notch_frames frames [cycles]   render time of every frame, opening and closing
//   notch_frames idle [seconds]    frames drawn with the card closed and nothing changing
//   notch_frames bare              a bare translucent window that idles until killed
//   notch_frames hover [count]     from the pointer reaching the closed notch to
//                                  isHovering, through the X server (xcb only)
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "base/Scheduler.h"
#include "notch/NotchPanel.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <xcb/xcb.h>

namespace {
class SilentFeedback final : public Feedback
{
public:
    void hapticTap() override { }
    void playSound(const QString &) override { }
};

void report(const char *what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-8s no frames\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.0; });
    std::printf("%-8s %4zu frames  median %5.2f ms  p95 %5.2f ms  max %5.2f ms  over 16 ms: %ld\n", what, ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back(), long(over));
}

// The app model and the notch panel as the app builds them, on the real
// clock and event loop.
struct Notch {
    QTemporaryDir home;
    MemoryDefaults defaults;
    SystemClock clock;
    EventLoopScheduler scheduler;
    SilentFeedback feedback;
    AppModel model{AppServices{defaults, clock, scheduler, feedback, Paths(home.path())}};
    NotchWindowController controller{model, scheduler};
};

int frames(int cycles)
{
    Notch n;
    AppModel &model = n.model;
    NotchWindowController &controller = n.controller;
    NotchPanel *panel = controller.panel();
    NotchViewModel *notch = model.notch();

    std::vector<double> opening, closing;
    std::vector<double> *current = nullptr;
    int step = 0;
    QElapsedTimer timer;
    QObject::connect(panel, &QQuickWindow::beforeSynchronizing, panel, [&] { timer.start(); }, Qt::DirectConnection);
    QObject::connect(
        panel, &QQuickWindow::frameSwapped, panel,
        [&] {
            if (!current)
                return;
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (ms > 16.0 && qEnvironmentVariableIsSet("HALVIO_FRAMES_VERBOSE"))
                std::printf("slow frame: %s step %d, frame %zu: %.1f ms\n", current == &opening ? "opening" : "closing", step,
                            current->size(), ms);
            current->push_back(ms);
        },
        Qt::DirectConnection);

    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step >= cycles * 2) {
            QGuiApplication::quit();
            return;
        }
        if (step % 2 == 0) {
            current = &opening;
            notch->open(NotchViewModel::Tab::shelf);
            notch->setIsPinned(true); // the pointer is elsewhere
        } else {
            current = &closing;
            notch->close();
        }
        ++step;
    });
    // Let the panel map and settle first; each phase gets 0.8 s, more than
    // the springs need.
    QTimer::singleShot(1000, [&] { driver.start(800); });
    QGuiApplication::exec();
    report("opening", opening);
    report("closing", closing);
    return 0;
}

// Frames drawn while nothing should change: the card closed, the pointer away.
int idle(int seconds)
{
    Notch n;
    NotchWindowController &controller = n.controller;
    int frames = 0;
    QTimer::singleShot(2000, [&] {
        QObject::connect(controller.panel(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        QTimer::singleShot(seconds * 1000, [] { QGuiApplication::quit(); });
    });
    QGuiApplication::exec();
    std::printf("idle     %d frames in %d s\n", frames, seconds);
    return 0;
}

// The pointer warped onto the notch by this process's own X connection;
// the time until the model, fed by the panel's crossing events, says it
// hovers. Hover-to-open is off so the card stays closed between rounds.
int hover(int count)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fputs("hover needs the xcb platform\n", stderr);
        return 2;
    }
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto warp = [&](QPointF to) {
        xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, int16_t(to.x()), int16_t(to.y()));
        xcb_flush(connection);
    };
    Notch n;
    NotchViewModel *notch = n.model.notch();
    n.model.settings()->setOpenOnHover(false);
    std::vector<double> ms;
    QElapsedTimer timer;
    QObject::connect(notch, &NotchViewModel::isHoveringChanged, [&] {
        if (notch->isHovering())
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    });
    auto settle = [](int msecs) {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < msecs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    const QPointF away = notch->hitRect().center() + QPointF(0, 400);
    warp(away);
    settle(1500); // the panel maps and paints
    for (int i = 0; i < count; ++i) {
        warp(away);
        settle(120);
        const size_t before = ms.size();
        timer.start();
        warp(notch->hitRect().center());
        QElapsedTimer wait;
        wait.start();
        while (ms.size() == before && wait.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("hover    %zu of %d rounds seen\n", ms.size(), count);
    report("hover", ms);
    return 0;
}

int bare()
{
    QQuickView view;
    view.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    view.setColor(Qt::transparent);
    view.setSource(QUrl());
    view.resize(780, 300);
    auto *rect = new QQuickItem;
    rect->setParentItem(view.contentItem());
    view.show();
    return QGuiApplication::exec();
}
} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("bare"))
        return bare();
    if (args.value(1) == QLatin1String("hover"))
        return hover(args.value(2).isEmpty() ? 50 : args.value(2).toInt());
    if (args.value(1) == QLatin1String("idle"))
        return idle(args.value(2).isEmpty() ? 10 : args.value(2).toInt());
    return frames(args.value(2).isEmpty() ? 5 : args.value(2).toInt());
}
