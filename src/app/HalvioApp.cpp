/*
 * Picks one of three ways to run from the arguments: the update check's helper, a command-line
 * verb that needs only a core application, or the notch itself, which needs a display and a GUI
 * application. For the notch, each platform service is handed to AppServices as a factory lambda,
 * so AppDelegate decides when each one is built. The lambdas capture scheduler and services by
 * reference; both are locals of run, which stays on the stack until the event loop returns. Every
 * factory is assigned before the delegate is constructed.
 */
#include "app/HalvioApp.h"

#include "agents/ProcessTable.h"
#include "alerts/BusNotificationSource.h"
#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "base/Clock.h"
#include "calendar/EdsCalendarSource.h"
#include "calendar/IcsCalendarSource.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "base/Scheduler.h"
#include "hud/PulseSystemAudio.h"
#include "hud/SysfsBacklight.h"
#include "hud/X11MediaKeyTap.h"
#include "music/MprisPlayerBridge.h"
#include "power/LinuxPowerAssertions.h"
#include "power/PowerSource.h"
#include "power/SysfsPowerSource.h"
#include "settings/LaunchAtLogin.h"
#include "settings/UpdateChannels.h"

#include <QGuiApplication>
#include <QIcon>
#include <QDBusConnection>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace {
// Any of the three variables counts, so an explicitly chosen Qt platform plugin can run with
// neither DISPLAY nor WAYLAND_DISPLAY set.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
} // namespace

int HalvioApp::run(int argc, char **argv)
{
    // argv[0] is skipped, so arguments holds only what the user typed; argv itself still goes
    // unchanged to the application objects.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // The update check's helper (see ProcessAppcastFetcher).
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String(ProcessAppcastFetcher::fetchFeedOption)) {
        // Only a core application is made, since the helper draws nothing. Exit code 2 covers a
        // timeout that is not a positive integer, e.g. "0" or "abc"; runHelper is then never
        // called.
        QCoreApplication app(argc, argv);
        bool isNumber = false;
        const int timeoutMs = arguments.at(2).toInt(&isNumber);
        return isNumber && timeoutMs > 0 ? ProcessAppcastFetcher::runHelper(arguments.at(1), timeoutMs) : 2;
    }

    // Verbs are recognised before the display check, so they work from a terminal with no display
    // at all.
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

    // Qt reads QT_QPA_PLATFORM when the GUI application is constructed, so the variable must be
    // set before this line.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Halvio"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("morrowfen.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.morrowfen.halvioapp"));
    // The app has no main window, so closing a window must not end the event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Outside a full desktop Qt knows no icon theme; file icons then come
    // from Adwaita, which every GNOME-based desktop has.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    SettingsDefaults defaults(SettingsDefaults::standardFileName());
    SystemClock clock;
    EventLoopScheduler scheduler;
    SystemFeedback feedback;
    // The four locals above are passed in here and live until run returns, after the event loop
    // has ended.
    AppServices services{defaults, clock, scheduler, feedback, Paths::standard()};
    services.makePowerAssertions = [] {
        return std::make_unique<LinuxPowerAssertions>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    };
    // An unset or empty HALVIO_POWER_SUPPLY_ROOT falls through to the system's own power source.
    services.makePowerSource = [&scheduler]() -> std::unique_ptr<PowerSource> {
        // A folder laid out like /sys/class/power_supply instead of the
        // system's batteries, read every 30 s (for screenshots and trials).
        const QString root = qEnvironmentVariable("HALVIO_POWER_SUPPLY_ROOT");
        if (!root.isEmpty())
            return std::make_unique<SysfsPowerSource>(scheduler, root, SysfsPowerSource::Watch::poll);
        return makeSystemPowerSource(scheduler);
    };
    services.makeProcessTable = [] { return std::make_unique<SystemProcessTable>(); };
    services.makeLoginItem = [] { return std::make_unique<AutostartLoginItem>(AutostartLoginItem::standard()); };
    // The fetcher is given the path of this very executable; the helper branch at the top of run
    // is what answers fetchFeedOption.
    services.makeAppcastFetcher = [] {
        return std::make_unique<ProcessAppcastFetcher>(QCoreApplication::applicationFilePath());
    };
    services.makeUpdateNotifier = [] { return std::make_unique<DBusUpdateNotifier>(QDBusConnection::sessionBus()); };
    services.makeSystemAudio = [&scheduler] { return std::make_unique<PulseSystemAudio>(scheduler); };
    services.makeDisplayBrightness = [] { return std::make_unique<SysfsBacklight>(QDBusConnection::systemBus()); };
    services.makeMediaKeyTap = [] { return std::make_unique<X11MediaKeyTap>(); };
    services.makePlayerBridge = [] { return std::make_unique<MprisPlayerBridge>(); };
    services.makeNotificationSource = [] { return std::make_unique<BusNotificationSource>(); };
    // services is read when the store is built, not now. Both sources are always added; the file
    // one is rooted at <root>/Calendars.
    services.makeCalendarStore = [&services] {
        std::vector<std::unique_ptr<CalendarSource>> sources;
        sources.push_back(std::make_unique<EdsCalendarSource>());
        sources.push_back(std::make_unique<IcsCalendarSource>(services.paths.root() + QStringLiteral("/Calendars")));
        return std::make_unique<CalendarStore>(std::move(sources));
    };
    AppDelegate delegate(services);
    // The handler only calls the delegate's quit; the object stays alive, and so installed, until
    // run returns.
    const TerminationSignals quitOnSignal([&delegate] { delegate.quit(); });
    delegate.applicationDidFinishLaunching();
    return QGuiApplication::exec();
}
