#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

// Keeps one Halvio per session: the newest instance takes the bus name from
// the one running, which then quits.
class InstanceGuard : public QObject
{
    Q_OBJECT

public:
    InstanceGuard(const QDBusConnection &bus, const QString &serviceName, QObject *parent = nullptr);

    // Takes the name, asking an older instance to quit first. False when
    // there is no session bus or the older instance would not let go.
    bool claim();

Q_SIGNALS:
    // A newer instance has taken the name.
    void replaced();

private:
    bool request();

    QDBusConnection m_bus;
    QString m_serviceName;
    QDBusServiceWatcher *m_watcher = nullptr;
};
