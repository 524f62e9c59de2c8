#pragma once

#include "alerts/NotificationSource.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class SerialQueue;
struct DBusConnection;

// Watches the notification traffic of a session bus through a connection of
// its own that asks the bus to become a monitor: notify calls (however they
// are addressed), the server's replies and closed signals, and GNOME's
// org.gtk.Notifications calls. A monitor never sends, so this connection
// cannot disturb anyone. It wakes only when such a message passes.
//
// Where the bus refuses a monitor (a policy, another bus implementation),
// it observes nothing and says so once in the debug log.
class BusNotificationSource final : public QObject, public NotificationSource
{
    Q_OBJECT

public:
    // The address of the bus to watch; empty for the session bus of this session.
    explicit BusNotificationSource(const QString &address = QString(), QObject *parent = nullptr);
    ~BusNotificationSource() override;

    void start() override;
    void stop() override;

    // Longest text taken from one field of a message; the rest is dropped.
    static constexpr qsizetype maxFieldLength = 16 * 1024;
    // How long the bus may take to accept the monitor, in milliseconds.
    static constexpr int setUpTimeoutMs = 2000;

private:
    struct Connection;
    void attach(std::shared_ptr<Connection> connection);
    void drain();
    void detach();

    QString m_address;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_toldRefusal = false;
};
