#include "app/HalvioApp.h"

#include "agents/ProcessTable.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "base/Scheduler.h"
#include "power/LinuxPowerAssertions.h"
#include "power/PowerSource.h"
#include "power/SysfsPowerSource.h"

#include <QGuiApplication>
#include <QIcon>
#include <QDBusConnection>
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

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halvio"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("morrowfen.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.morrowfen.halvioapp"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Outside a full desktop Qt knows no icon theme; file icons then come
    // from Adwaita, which every GNOME-based desktop has.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    SettingsDefaults defaults(SettingsDefaults::standardFileName());
    SystemClock clock;
    EventLoopScheduler scheduler;
    SystemFeedback feedback;
    AppServices services{defaults, clock, scheduler, feedback, Paths::standard()};
    services.makePowerAssertions = [] {
        return std::make_unique<LinuxPowerAssertions>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    };
    services.makePowerSource = [&scheduler]() -> std::unique_ptr<PowerSource> {
        // A folder laid out like /sys/class/power_supply instead of the
        // system's batteries, read every 30 s (for screenshots and trials).
        const QString root = qEnvironmentVariable("HALVIO_POWER_SUPPLY_ROOT");
        if (!root.isEmpty())
            return std::make_unique<SysfsPowerSource>(scheduler, root, SysfsPowerSource::Watch::poll);
        return makeSystemPowerSource(scheduler);
    };
    services.makeProcessTable = [] { return std::make_unique<SystemProcessTable>(); };
    AppDelegate delegate(services);
    delegate.applicationDidFinishLaunching();
    return QGuiApplication::exec();
}
