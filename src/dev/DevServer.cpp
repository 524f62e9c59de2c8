/*
 * Derives a server's localhost URL from its port, and its JSON form, which carries that URL as a
 * string.
 */
#include "dev/DevServer.h"

QUrl DevServer::url() const
{
    return QUrl(QStringLiteral("http://localhost:") + QString::number(port));
}

QJsonObject DevServer::toJson() const
{
    return {
        {QStringLiteral("port"), port},
        {QStringLiteral("processName"), processName},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("url"), url().toString()},
    };
}
