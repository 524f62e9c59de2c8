#include "app/HalvioApp.h"

#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "base/Scheduler.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace {
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

int HalvioApp::run(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (CommandLine::isCommand(arguments)) {
        QCoreApplication app(argc, argv);
        return CommandLine::run(arguments);
    }

    if (!hasDisplay()) {
        std::fputs("halvio: no display to show the notch on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }
    // The panel is an X11 window; on Wayland desktops it runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The notch scene is small: software rendering costs far less memory
    // than a GL context and repaints only what changed.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvio"));
    QApplication::setOrganizationDomain(QStringLiteral("morrowfen.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.morrowfen.halvioapp"));
    QApplication::setQuitOnLastWindowClosed(false);

    SettingsDefaults defaults(SettingsDefaults::standardFileName());
    SystemClock clock;
    EventLoopScheduler scheduler;
    SystemFeedback feedback;
    AppDelegate delegate(AppServices{defaults, clock, scheduler, feedback, Paths::standard()});
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
