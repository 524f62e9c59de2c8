#pragma once

#include "power/KeepAwakeManager.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <map>

// Keep-awake inhibitors of a Linux desktop: against system idle sleep a
// logind inhibitor lock ("sleep:idle", held as long as its file descriptor is
// open), against display idle sleep the session's org.freedesktop.ScreenSaver
// inhibition (held by a cookie). Each kind keeps what its own service handed
// out, so a release always goes back to the service that granted it.
class LinuxPowerAssertions final : public PowerAssertions
{
public:
    static inline const QString who = QStringLiteral("Halvio");
    static constexpr int callTimeoutMs = 1500;

    // The system bus carries logind, the session bus the screen saver.
    LinuxPowerAssertions(const QDBusConnection &systemBus, const QDBusConnection &sessionBus);
    ~LinuxPowerAssertions() override;

    quint32 create(Kind kind, const QString &reason) override;
    void release(quint32 id) override;

private:
    struct Held {
        Kind kind;
        QDBusUnixFileDescriptor lock; // system: closing the last copy releases the lock
        QString objectPath; // display: where Inhibit answered
        quint32 cookie = 0; // display: what UnInhibit takes back
    };
    bool inhibitSleep(const QString &reason, Held &held);
    bool inhibitScreenSaver(const QString &reason, Held &held);

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    std::map<quint32, Held> m_held;
    quint32 m_nextId = 1;
};
