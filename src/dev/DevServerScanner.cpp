/*
 * Finds listening TCP servers by running a lister (lsof by default) on a serial queue and parsing
 * its field output. refresh hands the lister's output to setServers, which notifies only on
 * change, then emits refreshed. stop sends SIGTERM, drops the process's entries at once, and
 * schedules a Scheduler task after killDelay. That task sends SIGKILL only when a process with the
 * same command name still runs under that pid, then lists again. Pending kill tasks are kept in
 * m_killTasks, and finished ones are pruned on each stop.
 */
#include "dev/DevServerScanner.h"

#include "base/SerialQueue.h"

#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <csignal>

#include <sys/types.h>

namespace {
// The process's current command name, when it still exists.
QString commandName(qint32 pid)
{
    // Reads at most 64 bytes and trims the trailing newline; gives an empty name when the file
    // cannot be opened.
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64)).trimmed();
}
} // namespace

// An empty lister falls back to runLsof.
DevServerScanner::DevServerScanner(Scheduler &scheduler, Lister lister, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_lister(lister ? std::move(lister) : Lister(&DevServerScanner::runLsof))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.devservers")))
{
}

DevServerScanner::~DevServerScanner() = default;

QList<DevServer> DevServerScanner::servers() const
{
    return m_servers;
}

void DevServerScanner::setServers(const QList<DevServer> &servers)
{
    // DevServer's defaulted == compares every field, so a changed pid or name also counts as a
    // change.
    if (m_servers == servers)
        return;
    m_servers = servers;
    Q_EMIT serversChanged();
}

const QStringList &DevServerScanner::ignoredProcesses()
{
    // Matched exactly and case-sensitively against the command field, which is why both "Spotify"
    // and "spotify" appear.
    static const QStringList names = {
        // macOS's own listeners, and the forms lsof cuts them to
        QStringLiteral("rapportd"), QStringLiteral("ControlCe"), QStringLiteral("ControlCenter"), QStringLiteral("Spotify"),
        QStringLiteral("sharingd"), QStringLiteral("identitys"), QStringLiteral("launchd"), QStringLiteral("mDNSRespo"),
        QStringLiteral("AirPlayXP"), QStringLiteral("remoted"), QStringLiteral("Claude"), QStringLiteral("Code\\x20H"),
        QStringLiteral("Code Helper"),
        // the Linux desktop's: full names, and their 9- and 15-character cuts
        QStringLiteral("kdeconnectd"), QStringLiteral("kdeconnec"), QStringLiteral("spotify"), QStringLiteral("steam"),
        QStringLiteral("steamwebhelper"), QStringLiteral("steamwebh"), QStringLiteral("cupsd"), QStringLiteral("cups-browsed"),
        QStringLiteral("cups-brow"), QStringLiteral("syncthing"), QStringLiteral("xdg-desktop-por"), QStringLiteral("xdg-deskt"),
        QStringLiteral("gsd-sharing"), QStringLiteral("gnome-remote-de"), QStringLiteral("gnome-rem"), QStringLiteral("krfb"),
        QStringLiteral("vino-server"), QStringLiteral("vino-serv"), QStringLiteral("code"),
    };
    return names;
}

QList<DevServer> DevServerScanner::parse(const QString &text)
{
    qint32 pid = 0;
    QString command;
    QMap<int, DevServer> byPort;
    // Each line starts with a field letter; lines of other letters are ignored. A p or c line sets
    // the pid or command for every n line after it, until the next one. Empty lines are skipped,
    // so front() always has a character.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QChar field = line.front();
        const QString value = line.mid(1);
        if (field == u'p') {
            bool ok = false;
            const qint32 parsed = value.toInt(&ok, 10);
            // A pid that does not parse becomes 0, which stop() ignores.
            pid = ok ? parsed : 0;
        } else if (field == u'c') {
            command = value;
        } else if (field == u'n') {
            // The port is the text after the last colon. "*:5173" gives 5173, and "[::1]:8080"
            // splits into "[", "1]" and "8080", giving 8080.
            const QStringList pieces = value.split(u':', Qt::SkipEmptyParts);
            if (pieces.isEmpty())
                continue;
            bool ok = false;
            const int port = pieces.last().toInt(&ok, 10);
            // Keyed by port, so a port listed for both IPv4 and IPv6 appears once, the later line
            // winning. QMap returns the values in ascending port order.
            if (ok && port >= lowestPort && port <= 65535 && !ignoredProcesses().contains(command))
                byPort.insert(port, DevServer{port, command, pid});
        }
    }
    return byPort.values();
}

QList<DevServer> DevServerScanner::parseOutput(const std::optional<QByteArray> &output)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = output ? QString(utf8(*output)) : QString();
    // Any invalid UTF-8 lists nothing rather than a partial list; missing output gives an empty
    // list.
    return utf8.hasError() ? QList<DevServer>() : parse(text);
}

std::optional<QByteArray> DevServerScanner::runLsof()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("lsof"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("lsof"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    // -n and -P keep addresses and ports numeric, so parse can read the port after the last colon.
    process.start(program, {QStringLiteral("-nP"), QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpcn")});
    if (!process.waitForStarted(lsofTimeoutMs))
        return std::nullopt;
    QByteArray output;
    QDeadlineTimer deadline(lsofTimeoutMs);
    // Stops reading at exit, at the deadline, or once output passes maxOutput.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && output.size() <= maxOutput) {
        // The wait is at least 1 ms, because a zero or negative timeout would make
        // waitForReadyRead wait without limit.
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += process.readAllStandardOutput();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    output += process.readAllStandardOutput();
    // lsof exits 1 when nothing listens; its output still stands.
    if (process.exitStatus() != QProcess::NormalExit || output.size() > maxOutput)
        return std::nullopt;
    return output;
}

void DevServerScanner::refresh()
{
    // The copied lister is all the background job touches; the result is applied by the second
    // callback.
    Lister lister = m_lister;
    m_queue->run(
        this, [lister] { return lister(); },
        [this](const std::optional<QByteArray> &output) {
            setServers(parseOutput(output));
            Q_EMIT refreshed();
        });
}

void DevServerScanner::stop(const DevServer &server)
{
    // A pid of 0 is unknown. Pids of 0 or below would make kill() signal process groups instead of
    // one process.
    if (server.pid < 1)
        return;
    // The name is read before SIGTERM so the later check compares against what was running then.
    const QString name = commandName(server.pid);
    if (::kill(pid_t(server.pid), SIGTERM) != 0)
        return;
    QList<DevServer> remaining = m_servers;
    // Removes every entry with that pid, since one process may listen on several ports.
    remaining.removeIf([&](const DevServer &s) { return s.pid == server.pid; });
    setServers(remaining);
    QPointer<DevServerScanner> self(this);
    const qint32 pid = server.pid;
    std::erase_if(m_killTasks, [](const TaskHandle &task) { return !task.isPending(); });
    // The QPointer lets the task run safely if the scanner is gone; only the refresh is skipped
    // then. kill with signal 0 only probes whether the pid exists.
    m_killTasks.push_back(m_scheduler.after(killDelay, [self, pid, name] {
        // Only the same program: the number may have been reused meanwhile.
        if (::kill(pid_t(pid), 0) == 0 && commandName(pid) == name)
            ::kill(pid_t(pid), SIGKILL);
        if (self)
            self->refresh();
    }));
}

void DevServerScanner::stopPort(int port)
{
    // Stops only the first server on that port; an unknown port does nothing.
    for (const DevServer &server : std::as_const(m_servers)) {
        if (server.port == port) {
            stop(server);
            return;
        }
    }
}

QJsonObject DevServerScanner::stateJson() const
{
    QJsonArray servers;
    for (const DevServer &server : m_servers)
        servers.append(server.toJson());
    return {{QStringLiteral("servers"), servers}};
}
