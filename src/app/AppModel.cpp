/*
 * Builds every manager the app has over the services it is given, wires together the few that
 * depend on one another, and starts them. The constructor creates the settings first, since most
 * managers read them. Wherever a service factory is empty, it falls back to a neutral or default
 * backend. It creates the notch view model only after every manager that model reads. start brings
 * the live managers up and keeps the banner reader and the keep-awake policy following the
 * settings; stateJson gathers each manager's state into one object.
 */
#include "app/AppModel.h"

#include "agents/AgentMonitor.h"
#include "agents/ProcessTable.h"
#include "alerts/AlertManager.h"
#include "alerts/NotificationBannerReader.h"
#include "alerts/NotificationSource.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "calendar/CalendarManager.h"
#include "calendar/IcsCalendarSource.h"
#include "dev/DevServerScanner.h"
#include "dev/XcodeBuildMonitor.h"
#include "hud/HUDManager.h"
#include "music/LRCLibClient.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "music/PlayerBridge.h"
#include "notch/NotchViewModel.h"
#include "power/BatteryManager.h"
#include "power/KeepAwakeManager.h"
#include "power/PowerSource.h"
#include "reflect/ReflectStore.h"
#include "settings/Developer.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsActions.h"
#include "settings/UpdateManager.h"
#include "shelf/ShelfManager.h"

#include <QPointer>
#include <QStringList>

namespace {
// Gives each manager an object name matching its accessor and hands the same pointer back, so
// make_unique can be wrapped inline.
template<typename T>
std::unique_ptr<T> named(std::unique_ptr<T> object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The default calendar store: the .ics files under the data root's Calendars folder.
std::unique_ptr<CalendarSource> calendarFilesStore(const Paths &paths)
{
    return std::make_unique<IcsCalendarSource>(paths.root() + QStringLiteral("/Calendars"));
}
} // namespace

AppModel::AppModel(const AppServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // Defaults, Clock, Scheduler and Feedback are references in AppServices, so the objects behind
    // them must outlive this model.
    Defaults &defaults = m_services.defaults;
    m_settings = named(std::make_unique<AppSettings>(defaults), "settings");
    // An empty factory passes nullptr and leaves the fallback to the manager. Lyrics, calendar,
    // keep-awake, the process table and the login item instead get an explicit default here.
    m_music = named(std::make_unique<MusicManager>(services.clock, services.scheduler,
                                                   services.makePlayerBridge ? services.makePlayerBridge() : nullptr),
                    "music");
    m_lyrics = named(std::make_unique<LyricsManager>(services.makeLyricsClient
                                                         ? services.makeLyricsClient()
                                                         : std::make_unique<LRCLibClient>(LRCLibClient::defaultBaseURL(), services.scheduler)),
                     "lyrics");
    m_calendar = named(std::make_unique<CalendarManager>(defaults, services.clock, services.scheduler,
                                                         services.makeCalendarStore ? services.makeCalendarStore()
                                                                                    : calendarFilesStore(services.paths)),
                       "calendar");
    m_shelf = named(std::make_unique<ShelfManager>(&defaults), "shelf");
    m_keepAwake = named(std::make_unique<KeepAwakeManager>(nullptr, services.makePowerAssertions ? services.makePowerAssertions()
                                                                                                   : std::make_unique<NoPowerAssertions>()),
                        "keepAwake");
    m_devServers = named(std::make_unique<DevServerScanner>(services.scheduler), "devServers");
    m_updates = named(std::make_unique<UpdateManager>(
                          defaults, services.clock, services.scheduler,
                          UpdateManager::Config {UpdateManager::standardFeedUrl(), Developer::buildNumber()},
                          services.makeAppcastFetcher ? services.makeAppcastFetcher() : nullptr,
                          services.makeUpdateNotifier ? services.makeUpdateNotifier() : nullptr),
                      "updates");
    m_battery = named(std::make_unique<BatteryManager>(m_settings.get(), services.scheduler, services.feedback,
                                                       services.makePowerSource ? services.makePowerSource() : nullptr),
                      "battery");
    m_hud = named(std::make_unique<HUDManager>(m_settings.get(), &services.scheduler,
                                               services.makeSystemAudio ? services.makeSystemAudio() : nullptr,
                                               services.makeDisplayBrightness ? services.makeDisplayBrightness() : nullptr,
                                               services.makeMediaKeyTap ? services.makeMediaKeyTap() : nullptr),
                  "hud");
    m_alerts = named(std::make_unique<AlertManager>(m_settings.get(), &defaults, services.clock, services.scheduler, services.feedback,
                                                    services.makeNotificationSource ? services.makeNotificationSource() : nullptr),
                     "alerts");
    m_reflect = named(std::make_unique<ReflectStore>(services.paths.reflectFolder(), services.clock, services.scheduler), "reflect");
    // The agent scan and the build monitor read one process list: a snapshot
    // serves both when their polls meet.
    auto processes = std::make_shared<CachedProcessTable>(
        services.makeProcessTable ? services.makeProcessTable() : std::make_unique<EmptyProcessTable>(), services.clock);
    AppServices agentServices = services;
    agentServices.makeProcessTable = [processes] { return std::make_unique<CachedProcessTable>(*processes); };
    m_agents = named(std::make_unique<AgentMonitor>(m_settings.get(), agentServices), "agents");
    m_xcode = named(std::make_unique<XcodeBuildMonitor>(m_settings.get(), services, processes), "xcode");
    // Created after every manager it is handed, and declared after them, so it is destroyed first.
    m_notch = named(std::make_unique<NotchViewModel>(m_settings.get(), m_music.get(), m_battery.get(), m_lyrics.get(), m_hud.get(),
                                                     m_alerts.get(), m_agents.get(), m_xcode.get(), services.scheduler,
                                                     services.feedback),
                    "notch");
    m_launchAtLogin = named(std::make_unique<LaunchAtLogin>(services.makeLoginItem ? services.makeLoginItem()
                                                                                   : std::make_unique<MemoryLoginItem>()),
                            "launchAtLogin");
    m_settingsActions = named(std::make_unique<SettingsActions>(
                                  SettingsActions::Managers {m_settings.get(), m_updates.get(), m_launchAtLogin.get(),
                                                             m_hud.get(), m_alerts.get(), m_agents.get(), m_calendar.get()},
                                  services.clock, services.paths),
                              "settingsActions");

    QPointer<AppModel> self(this);
    // Lyrics load on a track change only if lyrics are enabled at that moment; while they are off,
    // nothing is loaded.
    m_music->onTrackChange = [self](const std::optional<Track> &track) {
        if (self && self->m_settings->lyricsEnabled())
            self->m_lyrics->load(track);
    };
}

AppModel::~AppModel() = default;

void AppModel::start()
{
    m_music->start();
    m_battery->start();
    m_hud->start();
    // The reader's first state follows the setting as it is now, before the connection below takes
    // over.
    if (m_settings->notificationAlertsEnabled())
        m_alerts->bannerReader()->start();
    else
        m_alerts->bannerReader()->stop();
    // The reader follows the setting from wherever it is changed.
    connect(m_settings.get(), &AppSettings::notificationAlertsEnabledChanged, m_alerts.get(), [this] {
        if (m_settings->notificationAlertsEnabled())
            m_alerts->bannerReader()->start();
        else
            m_alerts->bannerReader()->stop();
    });
    m_agents->start();
    m_xcode->start();
    m_updates->start();
    m_calendar->followSystemSleep();
    // Applied once now, rather than waiting two seconds for the first tick.
    updateKeepAwake();
    QPointer<AppModel> self(this);
    // The timer's handle is kept in m_keepAwakeTimer. The guarded pointer makes a tick that
    // arrives after the model is gone do nothing.
    m_keepAwakeTimer = m_services.scheduler.every(keepAwakeInterval, [self] {
        if (self)
            self->updateKeepAwake();
    });
}

void AppModel::updateKeepAwake()
{
    bool hold = false;
    // off never holds, always always holds, and whileAgentsWork holds only while some agent is
    // working.
    switch (m_settings->keepAwakeMode()) {
    case KeepAwakeManager::Mode::off:
        hold = false;
        break;
    case KeepAwakeManager::Mode::whileAgentsWork:
        hold = m_agents->isAnyWorking();
        break;
    case KeepAwakeManager::Mode::always:
        hold = true;
        break;
    }
    QStringList projects;
    // The reason lists working projects in every mode. Sessions in "api" and "web" give "Halvio:
    // agent working in api, web"; with none working, the reason is "Halvio: keep awake".
    for (const AgentSession &session : m_agents->workingSessions())
        projects.append(session.project);
    const QString joined = projects.join(QStringLiteral(", "));
    const QString reason = joined.isEmpty() ? QStringLiteral("Halvio: keep awake") : QStringLiteral("Halvio: agent working in ") + joined;
    // The display setting and the reason are passed even when hold is false.
    m_keepAwake->update(hold, m_settings->keepDisplayAwake(), reason);
}

QJsonObject AppModel::stateJson() const
{
    // Starts from the notch's own state. Each insert below adds a top-level key, replacing any key
    // of the same name the notch state already had.
    QJsonObject state = m_notch->stateJson();
    QJsonObject settings = m_settings->stateJson();
    // launchAtLogin comes from the LaunchAtLogin object and is nested under settings.
    settings.insert(QStringLiteral("launchAtLogin"), m_launchAtLogin->isEnabled());
    state.insert(QStringLiteral("settings"), settings);
    state.insert(QStringLiteral("music"), m_music->stateJson());
    // Lyrics report their state at the playback position the music manager gives for the clock's
    // current time.
    state.insert(QStringLiteral("lyrics"), m_lyrics->stateJson(m_music->elapsed(m_services.clock.now())));
    state.insert(QStringLiteral("battery"), m_battery->stateJson());
    state.insert(QStringLiteral("calendar"), m_calendar->stateJson());
    state.insert(QStringLiteral("shelf"), m_shelf->stateJson());
    state.insert(QStringLiteral("hud"), m_hud->stateJson());
    state.insert(QStringLiteral("alerts"), m_alerts->stateJson());
    state.insert(QStringLiteral("reflect"), m_reflect->stateJson());
    state.insert(QStringLiteral("agents"), m_agents->stateJson());
    state.insert(QStringLiteral("xcode"), m_xcode->stateJson());
    state.insert(QStringLiteral("keepAwake"), m_keepAwake->stateJson());
    state.insert(QStringLiteral("devServers"), m_devServers->stateJson());
    state.insert(QStringLiteral("updates"), m_updates->stateJson());
    return state;
}
