/*
 * Keeps the live list of agent sessions by merging two feeds: hook events that the inbox hands to
 * apply, and periodic process scans whose results go through applyProcesses. start connects the
 * inbox callback and a repeating timer. Each tick expires stale hook sessions, rereads whether the
 * hooks are installed, then runs the scanner on a serial queue and applies its result. Every
 * change goes through the set methods, which emit only on a real change, so the derived properties
 * notify through sessionsChanged. A finishing session triggers feedback and is held as
 * justFinished until a timer clears it.
 */
#include "agents/AgentMonitor.h"
#include "base/StateJson.h"

#include "agents/AgentEventInbox.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Feedback.h"
#include "base/SerialQueue.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {
// The last component of a path ("/home/me/src/app/" gives "app"), or none
// when it has none.
std::optional<QString> lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // The loop stops at one character, so a bare "/" survives the trimming.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QString component = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    // The component is empty only for "/" (returned as it is) or an empty path (none); a path
    // without any slash, such as "app", is returned whole because lastIndexOf gives -1 and mid(0)
    // keeps everything.
    if (component.isEmpty())
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return component;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    // Fractional seconds, negative when to comes before from.
    return double(from.msecsTo(to)) / 1000.0;
}

std::unique_ptr<ProcessTable> processTable(const AppServices &services)
{
    // Without a factory the monitor gets the empty table, so it sees no processes.
    if (services.makeProcessTable)
        return services.makeProcessTable();
    return std::make_unique<EmptyProcessTable>();
}
} // namespace

AgentMonitor::AgentMonitor(AppSettings *settings, const AppServices &services, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(services.clock)
    , m_scheduler(services.scheduler)
    , m_feedback(services.feedback)
    , m_installer(QDir::homePath(), services.paths)
    , m_inbox(std::make_unique<AgentEventInbox>(services.paths.agentEventsFolder(), services.clock, services.scheduler))
    , m_scanner(std::make_unique<AgentProcessScanner>(processTable(services), services.clock))
    , m_scanQueue(std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.agents")))
{
    // Reads the configuration files at construction, so hooksInstalled is right before start is
    // called and replaces the all-false default.
    refreshHooksInstalled();
}

AgentMonitor::~AgentMonitor() = default;

QList<AgentSession> AgentMonitor::sessions() const
{
    return m_sessions;
}

std::optional<AgentSession> AgentMonitor::justFinished() const
{
    return m_justFinished;
}

QVariant AgentMonitor::justFinishedVariant() const
{
    return m_justFinished ? QVariant::fromValue(*m_justFinished) : QVariant();
}

QMap<AgentKind, bool> AgentMonitor::hooksInstalled() const
{
    return m_hooksInstalled;
}

QVariantMap AgentMonitor::hooksInstalledVariant() const
{
    QVariantMap map;
    for (auto it = m_hooksInstalled.cbegin(); it != m_hooksInstalled.cend(); ++it)
        map.insert(toString(it.key()), it.value());
    return map;
}

bool AgentMonitor::isAnyWorking() const
{
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(),
        [](const AgentSession &session) { return session.state == AgentSession::State::working; });
}

QList<AgentSession> AgentMonitor::workingSessions() const
{
    QList<AgentSession> working;
    for (const AgentSession &session : m_sessions) {
        if (session.state == AgentSession::State::working)
            working.append(session);
    }
    return working;
}

std::optional<AgentSession> AgentMonitor::sessionNeedingInput() const
{
    for (const AgentSession &session : m_sessions) {
        if (session.state == AgentSession::State::needsInput)
            return session;
    }
    return std::nullopt;
}

QVariant AgentMonitor::sessionNeedingInputVariant() const
{
    const std::optional<AgentSession> session = sessionNeedingInput();
    return session ? QVariant::fromValue(*session) : QVariant();
}

std::optional<QDateTime> AgentMonitor::workingSince() const
{
    std::optional<QDateTime> earliest;
    for (const AgentSession &session : m_sessions) {
        if (session.state == AgentSession::State::working && (!earliest || session.stateSince < *earliest))
            earliest = session.stateSince;
    }
    return earliest;
}

QVariant AgentMonitor::workingSinceVariant() const
{
    const std::optional<QDateTime> since = workingSince();
    return since ? QVariant(*since) : QVariant();
}

void AgentMonitor::setSessions(const QList<AgentSession> &sessions)
{
    if (m_sessions == sessions)
        return;
    m_sessions = sessions;
    Q_EMIT sessionsChanged();
}

void AgentMonitor::setJustFinished(const std::optional<AgentSession> &session)
{
    if (m_justFinished == session)
        return;
    m_justFinished = session;
    Q_EMIT justFinishedChanged();
}

void AgentMonitor::setHooksInstalled(const QMap<AgentKind, bool> &hooksInstalled)
{
    if (m_hooksInstalled == hooksInstalled)
        return;
    m_hooksInstalled = hooksInstalled;
    Q_EMIT hooksInstalledChanged();
}

void AgentMonitor::start()
{
    // Both callbacks hold a QPointer, so an event or tick that arrives after the monitor is
    // destroyed does nothing.
    QPointer<AgentMonitor> self(this);
    m_inbox->onEvents = [self](const QList<AgentEvent> &events) {
        if (self)
            self->apply(events);
    };
    m_inbox->start();
    m_scanTimer = m_scheduler.every(scanInterval, [self] {
        if (self)
            self->scanProcesses();
    });
    // Scans once at once so process sessions appear without waiting for the first 5-second tick.
    scanProcesses();
}

void AgentMonitor::refreshHooksInstalled()
{
    setHooksInstalled(m_installer.installedState());
}

void AgentMonitor::apply(const QList<AgentEvent> &events)
{
    for (const AgentEvent &event : events) {
        // The id is the kind plus the session id, for example "codex:default" when the event has
        // none, so all such events of one kind share one session.
        const QString id = toString(event.agent) + u':' + event.sessionID.value_or(QStringLiteral("default"));
        const std::optional<QString> project = event.cwd ? lastPathComponent(*event.cwd) : std::nullopt;
        // Each event works on a fresh copy and publishes it, so listeners can see one change per
        // event in a batch.
        QList<AgentSession> sessions = m_sessions;
        // SessionEnd removes the session, even one never seen, and never announces a finish.
        if (event.name == u"SessionEnd") {
            sessions.removeIf([&](const AgentSession &session) { return session.id == id; });
            setSessions(sessions);
            continue;
        }
        const auto existing
            = std::find_if(sessions.begin(), sessions.end(), [&](const AgentSession &session) { return session.id == id; });
        AgentSession session;
        // A known session keeps its state and stateSince. A new one starts idle at the event time,
        // named from the working directory or else the kind's display name.
        if (existing != sessions.end()) {
            session = *existing;
        } else {
            session.id = id;
            session.kind = event.agent;
            session.project = project.value_or(AgentEnums::displayName(event.agent));
            session.state = AgentSession::State::idle;
            session.stateSince = event.date;
            session.lastEvent = event.date;
            session.source = AgentSession::Source::hooks;
        }
        // An event with a working directory renames the project; one without keeps the old name.
        // Any event name not handled below only updates lastEvent and project.
        if (project)
            session.project = *project;
        session.lastEvent = event.date;

        bool finished = false;
        // stateSince resets only on entering working, so a run of tool uses keeps the turn's start
        // time. detail becomes the tool name for PreToolUse and is cleared for UserPromptSubmit.
        if (event.name == u"UserPromptSubmit" || event.name == u"PreToolUse") {
            if (session.state != AgentSession::State::working)
                session.stateSince = event.date;
            session.state = AgentSession::State::working;
            session.detail = event.name == u"PreToolUse" ? event.toolName : std::nullopt;
        } else if (event.name == u"Notification") {
            session.state = AgentSession::State::needsInput;
            session.stateSince = event.date;
            session.detail = event.message;
        } else if (event.name == u"Stop" || event.name == u"notify") {
            const AgentSession::State previous = session.state;
            session.state = AgentSession::State::idle;
            session.stateSince = event.date;
            session.detail = std::nullopt;
            finished = previous == AgentSession::State::working || event.name == u"notify";
        }

        if (existing != sessions.end())
            *existing = session;
        else
            sessions.append(session);
        // justFinished is set before the updated list is published.
        if (finished)
            announceFinished(session);
        setSessions(sessions);
    }
}

void AgentMonitor::announceFinished(const AgentSession &session)
{
    // With finish alerts off, nothing happens, and justFinished is not set either.
    if (!m_settings->agentFinishAlerts())
        return;
    if (m_settings->hapticsEnabled())
        m_feedback.hapticTap();
    if (m_settings->alertSoundEnabled())
        m_feedback.playSound(QStringLiteral("Glass"));
    // Cancelling the pending clear means a second finish within 5 seconds replaces the shown
    // session and restarts the full display time.
    m_finishedTask.cancel();
    setJustFinished(session);
    QPointer<AgentMonitor> self(this);
    m_finishedTask = m_scheduler.after(finishedDisplay, [self] {
        if (self)
            self->setJustFinished(std::nullopt);
    });
}

void AgentMonitor::scanProcesses()
{
    // Both steps run on the main thread before the scan. applyProcesses then filters the scan
    // result with the map refreshed here.
    expireStaleSessions();
    // The command line can install or remove hooks while the app runs.
    refreshHooksInstalled();
    AgentProcessScanner *scanner = m_scanner.get();
    m_scanQueue->run(
        this, [scanner] { return scanner->scan(); },
        [this](QList<AgentProcess> processes) {
            applyProcesses(processes);
            Q_EMIT scanFinished();
        });
}

void AgentMonitor::expireStaleSessions()
{
    const QDateTime now = m_clock.now();
    QList<AgentSession> sessions = m_sessions;
    for (AgentSession &session : sessions) {
        // A hook session with no event for over 1200 s is made idle. The removal below tests the
        // same lastEvent, so a session silent for over 3600 s goes in this same call. Process
        // sessions are left to applyProcesses.
        if (session.source == AgentSession::Source::hooks && session.state == AgentSession::State::working
            && secondsBetween(session.lastEvent, now) > hookWorkingTimeout)
            session.state = AgentSession::State::idle;
    }
    sessions.removeIf([&](const AgentSession &session) {
        return session.source == AgentSession::Source::hooks && session.state == AgentSession::State::idle
            && secondsBetween(session.lastEvent, now) > hookIdleExpiry;
    });
    setSessions(sessions);
}

void AgentMonitor::applyProcesses(const QList<AgentProcess> &processes)
{
    const QDateTime now = m_clock.now();
    QList<AgentProcess> relevant;
    for (const AgentProcess &process : processes) {
        // Processes of an agent whose hooks are installed are ignored, because its hook sessions
        // already cover it. A kind missing from the map counts as not installed.
        if (!m_hooksInstalled.value(process.kind, false))
            relevant.append(process);
    }
    QSet<qint32> relevantPids;
    for (const AgentProcess &process : std::as_const(relevant)) {
        relevantPids.insert(process.pid);
        // A sample at or above 3% stamps this pid's last busy time.
        if (process.cpuPercent >= busyThreshold)
            m_processActivity.insert(process.pid, now);
    }
    // Drops pids that are gone from this scan and pids not busy for at least 180 s. For example, a
    // process last busy 200 s ago goes, while one busy 100 s ago stays as working.
    m_processActivity.removeIf([&](const QHash<qint32, QDateTime>::iterator it) {
        return !relevantPids.contains(it.key()) || !(secondsBetween(it.value(), now) < busyHold);
    });

    // The list is rebuilt: hook sessions are kept in their order, and every old process session is
    // dropped and recreated from this scan.
    QList<AgentSession> sessions;
    for (const AgentSession &session : std::as_const(m_sessions)) {
        if (session.source == AgentSession::Source::hooks)
            sessions.append(session);
    }
    for (const AgentProcess &process : std::as_const(relevant)) {
        if (!m_processActivity.contains(process.pid))
            continue;
        AgentSession session;
        session.id = QStringLiteral("pid:") + QString::number(process.pid);
        session.kind = process.kind;
        const std::optional<QString> project
            = process.workingDirectory ? lastPathComponent(*process.workingDirectory) : std::nullopt;
        session.project = project.value_or(AgentEnums::displayName(process.kind));
        session.state = AgentSession::State::working;
        session.stateSince = now;
        // A pid seen before keeps its stateSince, so workingSince survives across scans; a new one
        // starts now.
        for (const AgentSession &current : std::as_const(m_sessions)) {
            if (current.id == session.id) {
                session.stateSince = current.stateSince;
                break;
            }
        }
        session.lastEvent = now;
        session.source = AgentSession::Source::process;
        session.pid = process.pid;
        sessions.append(session);
    }
    setSessions(sessions);
}

QJsonObject AgentMonitor::stateJson() const
{
    QJsonArray sessions;
    for (const AgentSession &session : m_sessions)
        sessions.append(session.toJson());
    QJsonObject hooksInstalled;
    for (auto it = m_hooksInstalled.cbegin(); it != m_hooksInstalled.cend(); ++it)
        hooksInstalled.insert(toString(it.key()), it.value());
    // An invalid QDateTime is passed when no session is working.
    const QJsonValue since = StateJson::time(workingSince().value_or(QDateTime()));
    const std::optional<AgentSession> needingInput = sessionNeedingInput();
    // Missing optionals become JSON null; the derived values are computed from the current
    // sessions.
    return {
        {QStringLiteral("sessions"), sessions},
        {QStringLiteral("justFinished"), m_justFinished ? QJsonValue(m_justFinished->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("hooksInstalled"), hooksInstalled},
        {QStringLiteral("isAnyWorking"), isAnyWorking()},
        {QStringLiteral("sessionNeedingInput"), needingInput ? QJsonValue(needingInput->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("workingSince"), since},
    };
}
