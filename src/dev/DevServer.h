#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

// A local development server listening on a TCP port.
struct DevServer
{
    Q_GADGET
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(QString processName MEMBER processName)
    Q_PROPERTY(qint32 pid MEMBER pid)
    Q_PROPERTY(QUrl url READ url)

public:
    int port = 0;
    // The listening process's command name as the socket lister prints it (possibly cut).
    QString processName;
    // 0 when it could not be read.
    qint32 pid = 0;

    // http://localhost:<port>
    QUrl url() const;

    QJsonObject toJson() const;

    friend bool operator==(const DevServer &, const DevServer &) = default;
};
