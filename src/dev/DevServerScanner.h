#pragma once

#include "dev/DevServer.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

// Publishes the local development servers listening on TCP ports. Not wired to the system
// yet: the list stays empty, and refreshing or stopping a server does nothing.
class DevServerScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DevServer> servers READ servers NOTIFY serversChanged)

public:
    explicit DevServerScanner(QObject *parent = nullptr);

    // Sorted by port, ascending.
    QList<DevServer> servers() const;
    // Stores the list and notifies only when it changed.
    void setServers(const QList<DevServer> &servers);

    // Lists the listening servers again. Does nothing yet.
    Q_INVOKABLE void refresh();
    // Terminates the server's process. Does nothing yet.
    Q_INVOKABLE void stop(const DevServer &server);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void serversChanged();

private:
    QList<DevServer> m_servers;
};
