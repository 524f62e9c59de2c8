#pragma once

#include "app/AppServices.h"
#include "base/Scheduler.h"

#include <QJsonObject>
#include <QObject>

#include <memory>

class AgentMonitor;
class AlertManager;
class AppSettings;
class BatteryManager;
class CalendarManager;
class Clock;
class Defaults;
class DevServerScanner;
class Feedback;
class HUDManager;
class KeepAwakeManager;
class LaunchAtLogin;
class LyricsManager;
class MusicManager;
class NotchViewModel;
class PowerAssertions;
class ReflectStore;
class SettingsActions;
class ShelfManager;
class UpdateManager;
class XcodeBuildMonitor;

// The composition root: creates every manager once, wires them together and
// starts them. Lives on the main thread for the life of the process.
class AppModel : public QObject
{
    Q_OBJECT

public:
    // How often the keep-awake policy is applied, in seconds.
    static constexpr double keepAwakeInterval = 2.0;

    explicit AppModel(const AppServices &services, QObject *parent = nullptr);
    ~AppModel() override;

    AppSettings *settings() const { return m_settings.get(); }
    MusicManager *music() const { return m_music.get(); }
    LyricsManager *lyrics() const { return m_lyrics.get(); }
    CalendarManager *calendar() const { return m_calendar.get(); }
    ShelfManager *shelf() const { return m_shelf.get(); }
    KeepAwakeManager *keepAwake() const { return m_keepAwake.get(); }
    DevServerScanner *devServers() const { return m_devServers.get(); }
    UpdateManager *updates() const { return m_updates.get(); }
    BatteryManager *battery() const { return m_battery.get(); }
    HUDManager *hud() const { return m_hud.get(); }
    AlertManager *alerts() const { return m_alerts.get(); }
    ReflectStore *reflect() const { return m_reflect.get(); }
    AgentMonitor *agents() const { return m_agents.get(); }
    XcodeBuildMonitor *xcode() const { return m_xcode.get(); }
    NotchViewModel *notch() const { return m_notch.get(); }
    LaunchAtLogin *launchAtLogin() const { return m_launchAtLogin.get(); }
    SettingsActions *settingsActions() const { return m_settingsActions.get(); }
    Clock &clock() const { return m_services.clock; }
    const AppServices &services() const { return m_services; }

    // Starts the live parts in order: music, battery, HUD, the banner reader
    // (only with notification alerts on), agents, Xcode, then the keep-awake
    // policy now and every two seconds.
    void start();
    // Decides whether to keep the computer awake and why, and tells the
    // keep-awake manager.
    void updateKeepAwake();

    // Everything the control interface reports.
    QJsonObject stateJson() const;

private:
    AppServices m_services;
    // Declared in construction order, so destruction runs the other way and
    // the notch model goes before the managers it reads.
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<MusicManager> m_music;
    std::unique_ptr<LyricsManager> m_lyrics;
    std::unique_ptr<CalendarManager> m_calendar;
    std::unique_ptr<ShelfManager> m_shelf;
    std::unique_ptr<KeepAwakeManager> m_keepAwake;
    std::unique_ptr<DevServerScanner> m_devServers;
    std::unique_ptr<UpdateManager> m_updates;
    std::unique_ptr<BatteryManager> m_battery;
    std::unique_ptr<HUDManager> m_hud;
    std::unique_ptr<AlertManager> m_alerts;
    std::unique_ptr<ReflectStore> m_reflect;
    std::unique_ptr<AgentMonitor> m_agents;
    std::unique_ptr<XcodeBuildMonitor> m_xcode;
    std::unique_ptr<NotchViewModel> m_notch;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::unique_ptr<SettingsActions> m_settingsActions;
    TaskHandle m_keepAwakeTimer;
};
