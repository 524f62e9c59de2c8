/*
 * Exposes the running app on the session bus. Each public method is a D-Bus call that forwards to
 * the delegate's model, notch controller, settings actions, update manager or music manager.
 * Methods taking text first refuse overly long arguments. They report bad input with an error
 * reply only when actually invoked over the bus, so direct C++ callers just see the method return.
 * State and Preferences return compact JSON strings, which the command line decodes.
 */
#include "app/ControlService.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "app/MenuBarExtra.h"
#include "base/Defaults.h"
#include "base/QuotedText.h"
#include "music/MusicManager.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "settings/SettingsActions.h"
#include "settings/UpdateManager.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

// The command line builds every call from these three names, so both sides stay in step by sharing
// them.
QString ControlService::serviceName()
{
    return QStringLiteral("com.morrowfen.halvioapp");
}

QString ControlService::objectPath()
{
    return QStringLiteral("/com/morrowfen/halvioapp");
}

QString ControlService::interfaceName()
{
    return QStringLiteral("com.morrowfen.halvioapp.Control");
}

ControlService::ControlService(AppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

QString ControlService::State()
{
    // The pointer and tray entries are added only when the delegate has those objects, so a script
    // must treat both keys as optional.
    QJsonObject state = m_delegate.model().stateJson();
    // Whether the app is following the pointer, for scripts that check it rests.
    if (const NotchWindowController *controller = m_delegate.notchController())
        state.insert(QStringLiteral("pointer"), QJsonObject{{QStringLiteral("polling"), controller->isPolling()},
                                                            {QStringLiteral("pollTicks"), double(controller->pollTicks())}});
    // Which tray shows the icon: "statusNotifier", "xembed" or "none".
    if (const MenuBarExtra *tray = m_delegate.menuBarExtra()) {
        const MenuBarExtra::Host host = tray->host();
        state.insert(QStringLiteral("tray"), host == MenuBarExtra::Host::statusNotifier ? QStringLiteral("statusNotifier")
                                             : host == MenuBarExtra::Host::xembed      ? QStringLiteral("xembed")
                                                                                        : QStringLiteral("none"));
    }
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

// Returns true when the caller must stop. The error reply goes only to bus callers, so a direct
// caller just sees true. A text of exactly maxArgumentLength characters passes; one character more
// is refused.
bool ControlService::refusedAsTooLong(const QString &what, const QString &text)
{
    if (text.size() <= maxArgumentLength)
        return false;
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("%1 is too long (%2 characters; at most %3)")
                                                    .arg(what)
                                                    .arg(text.size())
                                                    .arg(maxArgumentLength));
    return true;
}

void ControlService::Open(const QString &tab)
{
    if (refusedAsTooLong(QStringLiteral("the tab"), tab))
        return;
    // An empty tab is not an error: open receives whatever tabFromString made of it. Only a
    // non-empty unrecognised tab is refused.
    const auto parsed = NotchViewModel::tabFromString(tab);
    if (!tab.isEmpty() && !parsed) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("unknown tab %1 (expected home, reflect, dev or shelf)").arg(quotedText(tab)));
        return;
    }
    // Opened from a script the pointer is usually elsewhere: the card stays
    // until it is closed (by Close, a click outside, or the user's own use).
    NotchViewModel *notch = m_delegate.model().notch();
    notch->open(parsed);
    notch->setIsPinned(true);
}

void ControlService::Close()
{
    m_delegate.model().notch()->close();
}

void ControlService::ShowSettings()
{
    m_delegate.showSettings();
}

// The delegate serves as the timer's context object, so the queued quit is dropped if the delegate
// is destroyed first.
void ControlService::Quit()
{
    // After the reply has gone out.
    QTimer::singleShot(0, &m_delegate, [this] { m_delegate.quit(); });
}

QString ControlService::Preferences()
{
    return QString::fromUtf8(QJsonDocument(m_delegate.model().settingsActions()->list()).toJson(QJsonDocument::Compact));
}

// The key is checked first, so an overly long key is reported even when the value is also too
// long.
void ControlService::SetPreference(const QString &key, const QString &value)
{
    if (refusedAsTooLong(QStringLiteral("the preference name"), key) || refusedAsTooLong(QStringLiteral("the value"), value))
        return;
    SettingsActions *actions = m_delegate.model().settingsActions();
    if (const std::optional<QString> invalid = SettingsActions::validate(key, value)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, *invalid);
        return;
    }
    // The change takes effect either way; the caller hears when it will
    // not outlive this run.
    const Defaults &store = m_delegate.model().settings()->store();
    // Comparing the failed-write count before and after isolates this set's outcome, since the
    // count may already be nonzero from earlier writes.
    const quint64 failedBefore = store.failedWrites();
    if (const std::optional<QString> failed = actions->setFromText(key, value)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, *failed);
    } else if (store.failedWrites() != failedBefore && calledFromDBus()) {
        sendErrorReply(QDBusError::Failed,
                       QStringLiteral("could not write the settings file; the change holds until Halvio quits"));
    }
}

void ControlService::CheckForUpdates()
{
    m_delegate.model().updates()->checkForUpdates();
}

// These forwarders never send an error reply, so the command line reports success for them once
// the call returns.
void ControlService::PlayPause()
{
    m_delegate.model().music()->togglePlayPause();
}

void ControlService::Next()
{
    m_delegate.model().music()->nextTrack();
}

void ControlService::Previous()
{
    m_delegate.model().music()->previousTrack();
}
