/*
 * Puts the two D-Bus inhibition services behind the numeric-id interface the keep-awake manager
 * uses. create() asks logind or the screen saver, then stores what came back under a fresh id, and
 * release() hands that back. Each bus call in create() blocks for up to callTimeoutMs, while a
 * release is sent without waiting for a reply.
 */
#include "power/LinuxPowerAssertions.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QLoggingCategory>

// Warnings by default, so the qCDebug failure lines below stay silent unless the category is
// enabled.
Q_LOGGING_CATEGORY(lcInhibit, "halvio.power.inhibit", QtWarningMsg)

namespace {
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

LinuxPowerAssertions::LinuxPowerAssertions(const QDBusConnection &systemBus, const QDBusConnection &sessionBus)
    : m_systemBus(systemBus)
    , m_sessionBus(sessionBus)
{
}

// Held inhibitors are not released here: they end with the process.
LinuxPowerAssertions::~LinuxPowerAssertions() = default;

quint32 LinuxPowerAssertions::create(Kind kind, const QString &reason)
{
    Held held {kind, {}, {}, 0};
    const bool ok = kind == Kind::system ? inhibitSleep(reason, held) : inhibitScreenSaver(reason, held);
    if (!ok)
        return 0;
    // Ids skip 0 when the counter wraps, since callers read 0 as failure.
    const quint32 id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    m_held.emplace(id, std::move(held));
    return id;
}

void LinuxPowerAssertions::release(quint32 id)
{
    auto it = m_held.find(id);
    if (it == m_held.end())
        return;
    // Copied out first so the map entry can be erased before any message is sent.
    const Held held = std::move(it->second);
    m_held.erase(it);
    if (held.kind == Kind::display) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            screenSaverService, held.objectPath, screenSaverInterface, QStringLiteral("UnInhibit"));
        // UnInhibit goes to the same path that answered Inhibit, with its cookie; send() neither
        // waits for nor checks a reply.
        call << held.cookie;
        m_sessionBus.send(call);
    }
    // A system lock ends when the last copy of its descriptor (held here) closes.
}

bool LinuxPowerAssertions::inhibitSleep(const QString &reason, Held &held)
{
    if (!m_systemBus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // logind takes what, who, why and mode: here idle sleep only, and "block" mode, so sleep waits
    // until the lock is dropped rather than for a short delay.
    call << QStringLiteral("sleep:idle") << who << reason << QStringLiteral("block");
    const QDBusMessage reply = m_systemBus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcInhibit) << "logind Inhibit failed:" << reply.errorName() << reply.errorMessage();
        return false;
    }
    // The reply's first argument is the lock's file descriptor; an invalid one counts as failure.
    held.lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    return held.lock.isValid();
}

bool LinuxPowerAssertions::inhibitScreenSaver(const QString &reason, Held &held)
{
    if (!m_sessionBus.isConnected())
        return false;
    // Desktops serve the interface at one of two paths (GNOME at both).
    for (const QString &path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(screenSaverService, path, screenSaverInterface, QStringLiteral("Inhibit"));
        call << who << reason;
        const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            held.objectPath = path;
            held.cookie = reply.arguments().constFirst().toUInt();
            return true;
        }
        qCDebug(lcInhibit) << "ScreenSaver Inhibit at" << path << "failed:" << reply.errorName() << reply.errorMessage();
        const QString error = reply.errorName();
        // These errors mean nothing answers at this path, so the loop tries the next one. Once
        // both paths fail, the call returns false.
        const bool elsewhere = error == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")
            || error == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")
            || error == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
        if (!elsewhere)
            return false; // refused or no service: try again on the next update
    }
    return false;
}
