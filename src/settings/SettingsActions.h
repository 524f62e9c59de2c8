#pragma once

#include "base/Paths.h"
#include "settings/LaunchAtLogin.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AgentMonitor;
class CalendarManager;
class Clock;
class AlertManager;
class AppSettings;
class HUDManager;
class UpdateManager;

// What the settings window's controls do, and `halvio config` with them: each
// preference read and written by its key, with the side effects a change has
// (the HUD started, the banner reader started or stopped, the login item
// written), the hook buttons and the About section's buttons.
class SettingsActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the app model")
    Q_PROPERTY(QString hookError READ hookError NOTIFY hookErrorChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString contactAddress READ contactAddress CONSTANT)
    Q_PROPERTY(LaunchAtLogin *launchAtLogin READ launchAtLogin CONSTANT)
    Q_PROPERTY(bool calendarConnected READ calendarConnected NOTIFY calendarConnectedChanged)

public:
    struct Managers {
        AppSettings *settings = nullptr;
        UpdateManager *updates = nullptr;
        LaunchAtLogin *launchAtLogin = nullptr;
        // These may be null (the command line without the app).
        HUDManager *hud = nullptr;
        AlertManager *alerts = nullptr;
        AgentMonitor *agents = nullptr;
        CalendarManager *calendar = nullptr;
    };
    SettingsActions(Managers managers, Clock &clock, Paths paths, QObject *parent = nullptr);
    ~SettingsActions() override;

    // Every key, in the window's order (lyricsPanelVisible, which the lyrics
    // button sets, last).
    static QStringList keys();
    // The value as JSON: true/false, a number, or a keep-awake mode's name.
    QJsonValue value(const QString &key) const;
    // [{"key": ..., "value": ...}] for every key, in order.
    QJsonArray list() const;

    // Type-checks text against the preference: an error message or none.
    static std::optional<QString> validate(const QString &key, const QString &text, QVariant *parsed = nullptr);
    // Checks and applies text; an error message (nothing changed) or none.
    std::optional<QString> setFromText(const QString &key, const QString &text);
    // Applies a value from the window; false when it was refused or, for
    // the login item, did not take.
    Q_INVOKABLE bool set(const QString &key, const QVariant &value);

    QString hookError() const { return m_hookError; }
    // Installs the agent's hook when it is not installed, removes it when it
    // is; then reads both agents' state again.
    Q_INVOKABLE void toggleHook(const QString &agent);
    // Reads the hooks' installed state and the login item's state again.
    Q_INVOKABLE void refresh();

    // Whether the calendars are connected (full access).
    bool calendarConnected() const;
    // Asks the calendar manager for access.
    Q_INVOKABLE void connectCalendar();

    // "Last checked " and then when, relative to now ("5 minutes ago").
    Q_INVOKABLE QString lastCheckedText(const QDateTime &lastChecked) const;
    // A past time relative to now, in words: "now", "1 minute ago",
    // "3 hours ago", "yesterday", "4 days ago", "last week", ...
    static QString relativeText(const QDateTime &then, const QDateTime &now);

    QString versionText() const;
    QString contactAddress() const;
    LaunchAtLogin *launchAtLogin() const { return m_launchAtLogin; }
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void openMail();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openAppsPage();
    Q_INVOKABLE void quit();

    // What quit() and "Quit Halvio" do; set by the app.
    std::function<void()> onQuit;
    // Opens an address; the desktop's handler unless replaced (tests).
    std::function<void(const QUrl &)> openUrl;

Q_SIGNALS:
    void hookErrorChanged();
    void calendarConnectedChanged();

private:
    void setHookError(const QString &error);

    QPointer<AppSettings> m_settings;
    QPointer<UpdateManager> m_updates;
    QPointer<LaunchAtLogin> m_launchAtLogin;
    QPointer<HUDManager> m_hud;
    QPointer<AlertManager> m_alerts;
    QPointer<AgentMonitor> m_agents;
    QPointer<CalendarManager> m_calendar;
    Clock &m_clock;
    Paths m_paths;
    QString m_hookError;
};
