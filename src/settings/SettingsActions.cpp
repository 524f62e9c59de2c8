/*
 * Reads and writes the user's preferences by key from text, for a command-line config and the
 * settings views, and carries the About, calendar and agent-hook actions. Every key comes from one
 * table with a kind, and validate turns text into a typed value for that kind. setFromText sends
 * launchAtLogin, automaticallyChecks and keepAwakeMode to their own owners and every other key to
 * the AppSettings property of the same name, starting or stopping the HUD and banner reader where
 * a key needs it. The managers other than settings may be absent, and each use checks for them.
 */
#include "settings/SettingsActions.h"

#include "agents/AgentHookInstaller.h"
#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "alerts/NotificationBannerReader.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/QuotedText.h"
#include "calendar/CalendarManager.h"
#include "hud/HUDManager.h"
#include "settings/Developer.h"
#include "settings/LaunchAtLogin.h"
#include "settings/UpdateManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMetaProperty>

#include <cmath>

namespace {
// How a key's text is parsed and checked: true/false, seconds, a charge percentage or a keep-awake
// mode name.
enum class Kind { flag, delay, chargeTarget, mode };

struct Preference {
    const char *key;
    Kind kind;
};

// The window's order; lyricsPanelVisible is set from the lyrics button.
constexpr Preference preferences[] = {
    {"launchAtLogin", Kind::flag},
    {"openOnHover", Kind::flag},
    {"hoverDelay", Kind::delay},
    {"hapticsEnabled", Kind::flag},
    {"showMusicActivity", Kind::flag},
    {"showChargingActivity", Kind::flag},
    {"fullChargeAlert", Kind::flag},
    {"fullChargeTarget", Kind::chargeTarget},
    {"xcodeBuildStatusEnabled", Kind::flag},
    {"buildFailureSound", Kind::flag},
    {"keepAwakeMode", Kind::mode},
    {"keepDisplayAwake", Kind::flag},
    {"agentFinishAlerts", Kind::flag},
    {"replaceSystemHUD", Kind::flag},
    {"notificationAlertsEnabled", Kind::flag},
    {"alertSoundEnabled", Kind::flag},
    {"lyricsEnabled", Kind::flag},
    {"lyricsUnderNotch", Kind::flag},
    {"automaticallyChecks", Kind::flag},
    {"lyricsPanelVisible", Kind::flag},
};

// Linear, case-sensitive match against the table; any other spelling, such as "HoverDelay", is
// unknown.
std::optional<Kind> kindOf(const QString &key)
{
    for (const Preference &preference : preferences)
        if (key == QLatin1StringView(preference.key))
            return preference.kind;
    return std::nullopt;
}

const QList<int> chargeTargets = {80, 85, 90, 95, 100};
// validate allows a hair over this, so a parsed "0.6" is never refused by rounding.
constexpr double maxHoverDelay = 0.6;
} // namespace

// m_settings is used without a null check, so managers.settings must be set; openUrl defaults to
// the system handler and can be replaced.
SettingsActions::SettingsActions(Managers managers, Clock &clock, Paths paths, QObject *parent)
    : QObject(parent)
    , openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_settings(managers.settings)
    , m_updates(managers.updates)
    , m_launchAtLogin(managers.launchAtLogin)
    , m_hud(managers.hud)
    , m_alerts(managers.alerts)
    , m_agents(managers.agents)
    , m_calendar(managers.calendar)
    , m_clock(clock)
    , m_paths(std::move(paths))
{
    if (m_calendar)
        connect(m_calendar, &CalendarManager::authorizationChanged, this, &SettingsActions::calendarConnectedChanged);
}

bool SettingsActions::calendarConnected() const
{
    return m_calendar && m_calendar->authorization() == CalendarManager::Authorization::fullAccess;
}

void SettingsActions::connectCalendar()
{
    if (m_calendar)
        m_calendar->requestAccess();
}

QString SettingsActions::lastCheckedText(const QDateTime &lastChecked) const
{
    return QStringLiteral("Last checked ") + relativeText(lastChecked, m_clock.now());
}

QString SettingsActions::relativeText(const QDateTime &then, const QDateTime &now)
{
    // A time in the future clamps to 0 and reads "now".
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    auto ago = [](qint64 count, const char *unit) {
        return QStringLiteral("%1 %2%3 ago").arg(count).arg(QLatin1StringView(unit)).arg(count == 1 ? QString() : QStringLiteral("s"));
    };
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    // Worked values: 90 s gives "1 minute ago", 36 hours "yesterday", 10 days "last week", 20 days
    // 1728000 / 604800 = "2 weeks ago", 45 days "last month", 100 days "3 months ago", 800 days "2
    // years ago".
    if (seconds == 0)
        return QStringLiteral("now");
    if (seconds < minute)
        return ago(seconds, "second");
    if (seconds < hour)
        return ago(seconds / minute, "minute");
    if (seconds < day)
        return ago(seconds / hour, "hour");
    if (seconds < 2 * day)
        return QStringLiteral("yesterday");
    if (seconds < 7 * day)
        return ago(seconds / day, "day");
    if (seconds < 30 * day)
        return seconds < 14 * day ? QStringLiteral("last week") : ago(seconds / (7 * day), "week");
    if (seconds < 365 * day)
        return seconds < 60 * day ? QStringLiteral("last month") : ago(seconds / (30 * day), "month");
    return seconds < 2 * 365 * day ? QStringLiteral("last year") : ago(seconds / (365 * day), "year");
}

SettingsActions::~SettingsActions() = default;

QStringList SettingsActions::keys()
{
    QStringList out;
    for (const Preference &preference : preferences)
        out.append(QString::fromLatin1(preference.key));
    return out;
}

QJsonValue SettingsActions::value(const QString &key) const
{
    // These three are owned elsewhere; without its manager launchAtLogin reads false and
    // automaticallyChecks reads true.
    if (key == u"launchAtLogin")
        return m_launchAtLogin ? m_launchAtLogin->isEnabled() : false;
    if (key == u"automaticallyChecks")
        return m_updates ? m_updates->automaticallyChecks() : true;
    if (key == u"keepAwakeMode")
        return KeepAwakeManager::modeToString(m_settings->keepAwakeMode());
    // An unknown key gives Undefined; any other table key is read from the AppSettings property of
    // that exact name.
    if (!kindOf(key))
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(m_settings->property(key.toLatin1().constData()));
}

QJsonArray SettingsActions::list() const
{
    QJsonArray out;
    for (const QString &key : keys())
        out.append(QJsonObject {{QStringLiteral("key"), key}, {QStringLiteral("value"), value(key)}});
    return out;
}

std::optional<QString> SettingsActions::validate(const QString &key, const QString &text, QVariant *parsed)
{
    const std::optional<Kind> kind = kindOf(key);
    if (!kind)
        return QStringLiteral("unknown preference %1 (see \"halvio config list\")").arg(quotedText(key));
    // Parsing uses the trimmed value, while error messages quote the text exactly as given.
    const QString value = text.trimmed();
    QVariant result;
    switch (*kind) {
    case Kind::flag:
        // Only lowercase true and false are accepted; "True" or "1" is refused.
        if (value == u"true" || value == u"false")
            result = value == u"true";
        else
            return QStringLiteral("%1 takes true or false, not %2").arg(key, quotedText(text));
        break;
    case Kind::delay: {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // NaN and infinity are refused, and so is anything below 0 or above 0.6.
        if (!ok || !std::isfinite(seconds) || seconds < 0.0 || seconds > maxHoverDelay + 1e-9)
            return QStringLiteral("%1 takes a number of seconds from 0 to 0.6, not %2").arg(key, quotedText(text));
        result = seconds;
        break;
    }
    case Kind::chargeTarget: {
        bool ok = false;
        // toInt takes whole numbers only, so "90.0" fails here just as "92" does.
        const int percent = value.toInt(&ok);
        if (!ok || !chargeTargets.contains(percent))
            return QStringLiteral("%1 takes 80, 85, 90, 95 or 100, not %2").arg(key, quotedText(text));
        result = percent;
        break;
    }
    case Kind::mode:
        if (!KeepAwakeManager::modeFromString(value))
            return QStringLiteral("%1 takes off, whileAgentsWork or always, not %2").arg(key, quotedText(text));
        result = value;
        break;
    }
    if (parsed)
        *parsed = result;
    return std::nullopt;
}

std::optional<QString> SettingsActions::setFromText(const QString &key, const QString &text)
{
    QVariant parsed;
    // Nothing changes unless the text validates.
    if (std::optional<QString> error = validate(key, text, &parsed))
        return error;
    if (key == u"launchAtLogin") {
        // A false from setEnabled means the switch has already gone back to the system's state.
        if (!m_launchAtLogin || !m_launchAtLogin->setEnabled(parsed.toBool()))
            return QStringLiteral("could not change the autostart entry");
        return std::nullopt;
    }
    if (key == u"automaticallyChecks") {
        // Without an update manager the value is accepted and dropped.
        if (m_updates)
            m_updates->setAutomaticallyChecks(parsed.toBool());
        return std::nullopt;
    }
    if (key == u"keepAwakeMode") {
        // modeFromString already succeeded on this same string in validate, so the optional holds
        // a value.
        m_settings->setKeepAwakeMode(*KeepAwakeManager::modeFromString(parsed.toString()));
        return std::nullopt;
    }
    // Goes through Qt's property system by name, so each table key must match a declared
    // AppSettings property.
    m_settings->setProperty(key.toLatin1().constData(), parsed);
    // Turning the HUD replacement on starts the HUD at once; turning it off stops nothing here.
    if (key == u"replaceSystemHUD" && parsed.toBool() && m_hud) {
        m_hud->start();
    } else if (key == u"notificationAlertsEnabled" && m_alerts) {
        if (parsed.toBool())
            m_alerts->bannerReader()->start();
        else
            m_alerts->bannerReader()->stop();
    }
    return std::nullopt;
}

bool SettingsActions::set(const QString &key, const QVariant &value)
{
    QString text;
    // Values become the text the command line would send: a double gets two decimals, so 0.35
    // gives "0.35" and 0.123 gives "0.12", and an int 90 gives "90".
    if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        text = QString::number(value.toDouble(), 'f', 2);
    else
        text = value.toString();
    return !setFromText(key, text).has_value();
}

void SettingsActions::toggleHook(const QString &agent)
{
    // Unrecognised agent names do nothing.
    const std::optional<AgentKind> kind = AgentEnums::agentKindFromString(agent);
    if (!kind)
        return;
    const AgentHookInstaller installer(QDir::homePath(), m_paths);
    // An agent missing from the installed state counts as not installed, so the toggle installs.
    const bool installed = installer.installedState().value(*kind, false);
    std::optional<InstallError> error;
    // Any kind other than claude goes through the codex install and uninstall.
    if (*kind == AgentKind::claude)
        error = installed ? installer.uninstallClaude() : installer.installClaude();
    else
        error = installed ? installer.uninstallCodex() : installer.installCodex();
    // A successful toggle clears an earlier error.
    setHookError(error ? error->description : QString());
    if (m_agents)
        m_agents->refreshHooksInstalled();
}

void SettingsActions::refresh()
{
    if (m_agents)
        m_agents->refreshHooksInstalled();
    if (m_launchAtLogin)
        m_launchAtLogin->refresh();
}

QString SettingsActions::versionText() const
{
    return Developer::versionText();
}

QString SettingsActions::contactAddress() const
{
    return Developer::contactAddress();
}

void SettingsActions::copyAddress()
{
    // One plain-text item replaces whatever the clipboard held.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(Developer::contactAddress());
}

void SettingsActions::openMail()
{
    openUrl(Developer::mailURL());
}

void SettingsActions::openWebsite()
{
    openUrl(Developer::website());
}

void SettingsActions::openAppsPage()
{
    openUrl(Developer::appsPage());
}

void SettingsActions::quit()
{
    if (onQuit)
        onQuit();
}

void SettingsActions::setHookError(const QString &error)
{
    // Emits only when the message really changes.
    if (m_hookError == error)
        return;
    m_hookError = error;
    Q_EMIT hookErrorChanged();
}
