#pragma once

#include "base/Scheduler.h"
#include "dev/DevServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// Publishes the local development servers listening on TCP ports (a bundler
// on 5173, an API on 3000, ...), found with `lsof`, leaving out system and
// desktop listeners; stops one by signalling its process. Scans only when
// asked (the dev tab asks every 4 s while its server list is on screen).
// Main thread only; lsof runs on its own queue.
class DevServerScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DevServer> servers READ servers NOTIFY serversChanged)

public:
    // Ports below are never listed.
    static constexpr int lowestPort = 1024;
    // A stopped server still alive after this long is killed.
    static constexpr double killDelay = 2.0;
    // Longest wait for lsof, in milliseconds, and most output read.
    static constexpr int lsofTimeoutMs = 5000;
    static constexpr qint64 maxOutput = 4 * 1024 * 1024;

    // The listing of listening sockets in lsof's field format; none when it
    // cannot be had. Called on the scanner's queue.
    using Lister = std::function<std::optional<QByteArray>()>;

    // Without a lister, lsof from PATH.
    explicit DevServerScanner(Scheduler &scheduler, Lister lister = {}, QObject *parent = nullptr);
    ~DevServerScanner() override;

    // Sorted by port, ascending.
    QList<DevServer> servers() const;
    // Stores the list and notifies only when it changed.
    void setServers(const QList<DevServer> &servers);

    // Lists the listening servers again; refreshed follows.
    Q_INVOKABLE void refresh();
    // Sends the server's process SIGTERM, drops its chips at once, and
    // 2 s later kills it if it is still there, then lists again.
    Q_INVOKABLE void stop(const DevServer &server);
    Q_INVOKABLE void stopPort(int port);

    // The command names never listed: macOS's own, the desktop's, and the
    // forms lsof cuts them to.
    static const QStringList &ignoredProcesses();
    // Turns `lsof -Fpcn` output into servers, one per port, by port.
    static QList<DevServer> parse(const QString &text);
    // The same for lsof's raw output; output that is not UTF-8 lists nothing.
    static QList<DevServer> parseOutput(const std::optional<QByteArray> &output);
    // Runs `lsof -nP -iTCP -sTCP:LISTEN -Fpcn` from PATH, bounded in time
    // and size; none when it is missing or fails.
    static std::optional<QByteArray> runLsof();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void serversChanged();
    // A refresh's result has been applied.
    void refreshed();

private:
    Scheduler &m_scheduler;
    Lister m_lister;
    QList<DevServer> m_servers;
    std::unique_ptr<SerialQueue> m_queue;
    std::vector<TaskHandle> m_killTasks;
};
