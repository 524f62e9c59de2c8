#include "dev/DevServerScanner.h"

#include <QJsonArray>

DevServerScanner::DevServerScanner(QObject *parent)
    : QObject(parent)
{
}

QList<DevServer> DevServerScanner::servers() const
{
    return m_servers;
}

void DevServerScanner::setServers(const QList<DevServer> &servers)
{
    if (m_servers == servers)
        return;
    m_servers = servers;
    Q_EMIT serversChanged();
}

void DevServerScanner::refresh()
{
}

void DevServerScanner::stop(const DevServer &server)
{
    Q_UNUSED(server)
}

QJsonObject DevServerScanner::stateJson() const
{
    QJsonArray servers;
    for (const DevServer &server : m_servers)
        servers.append(server.toJson());
    return {{QStringLiteral("servers"), servers}};
}
