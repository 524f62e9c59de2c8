#pragma once

#include "agents/AgentEvent.h"
#include "agents/AgentHookInstaller.h"
#include "agents/AgentKind.h"
#include "agents/AgentProcessScanner.h"
#include "agents/AgentSession.h"
#include "base/Scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>

class AgentEventInbox;
class AppSettings;
class Clock;
class Feedback;
class SerialQueue;
struct AppServices;

// Knows which coding-agent sessions exist and what each is doing, from two
// sources: the hook script's events (exact, for agents whose hook is
// installed) and process scans every 5 seconds (a CPU estimate for the
// others). Publishes the sessions, the session just announced as finished
// (for 5 seconds) and whether each agent's hooks are installed, and plays the
// finish announcement. Main thread only; the scan runs on its own queue.
class AgentMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AgentSession> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(QVariant justFinished READ justFinishedVariant NOTIFY justFinishedChanged)
    Q_PROPERTY(QVariantMap hooksInstalled READ hooksInstalledVariant NOTIFY hooksInstalledChanged)
    Q_PROPERTY(bool isAnyWorking READ isAnyWorking NOTIFY sessionsChanged)
    Q_PROPERTY(QList<AgentSession> workingSessions READ workingSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QVariant sessionNeedingInput READ sessionNeedingInputVariant NOTIFY sessionsChanged)
    Q_PROPERTY(QVariant workingSince READ workingSinceVariant NOTIFY sessionsChanged)

public:
    static constexpr double scanInterval = 5.0;
    // Percent of one core at or above which a process sample counts as busy.
    static constexpr double busyThreshold = 3.0;
    // How long a process session lives after its last busy sample, in seconds.
    static constexpr double busyHold = 180.0;
    // A hook session working without an event for longer turns idle.
    static constexpr double hookWorkingTimeout = 1200.0;
    // An idle hook session without an event for longer is removed.
    static constexpr double hookIdleExpiry = 3600.0;
    static constexpr double finishedDisplay = 5.0;

    // Uses the services' clock, scheduler, feedback, paths and process table
    // (none: no process is ever seen); the agents' configuration files are
    // looked for in the user's home folder.
    AgentMonitor(AppSettings *settings, const AppServices &services, QObject *parent = nullptr);
    ~AgentMonitor() override;

    // Hook sessions in the order they appeared, then process sessions in scan order.
    QList<AgentSession> sessions() const;
    // The session being announced as finished.
    std::optional<AgentSession> justFinished() const;
    QVariant justFinishedVariant() const;
    // Whether each agent's configuration carries Halvio's hook.
    QMap<AgentKind, bool> hooksInstalled() const;
    // The same as {"claude": bool, "codex": bool}.
    QVariantMap hooksInstalledVariant() const;

    // Derived from sessions(); they notify through sessionsChanged.
    // True when at least one session is working.
    bool isAnyWorking() const;
    // The working sessions, in session order.
    QList<AgentSession> workingSessions() const;
    // The first session that needs input, in session order.
    std::optional<AgentSession> sessionNeedingInput() const;
    QVariant sessionNeedingInputVariant() const;
    // The earliest stateSince among the working sessions.
    std::optional<QDateTime> workingSince() const;
    QVariant workingSinceVariant() const;

    // Each stores the value and notifies only when it changed.
    void setSessions(const QList<AgentSession> &sessions);
    void setJustFinished(const std::optional<AgentSession> &session);
    // The settings window assigns the whole map in one step.
    void setHooksInstalled(const QMap<AgentKind, bool> &hooksInstalled);

    // Starts following hook events and scanning processes.
    void start();
    // Checks the agents' configuration files for the hook's marker.
    Q_INVOKABLE void refreshHooksInstalled();

    // Turns hook events, oldest first, into session changes (what the inbox
    // hands over).
    void apply(const QList<AgentEvent> &events);
    // Expires stale hook sessions, then scans the processes off the main
    // thread; scanFinished follows once the result is applied.
    void scanProcesses();
    // Replaces the process sessions by those the scan shows busy.
    void applyProcesses(const QList<AgentProcess> &processes);

    AgentEventInbox *inbox() const { return m_inbox.get(); }

    QJsonObject stateJson() const;

Q_SIGNALS:
    // The session list changed; so may every value derived from it.
    void sessionsChanged();
    void justFinishedChanged();
    void hooksInstalledChanged();
    // A process scan's result has been applied.
    void scanFinished();

private:
    void expireStaleSessions();
    void announceFinished(const AgentSession &session);

    AppSettings *m_settings;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Feedback &m_feedback;
    AgentHookInstaller m_installer;
    QList<AgentSession> m_sessions;
    std::optional<AgentSession> m_justFinished;
    QMap<AgentKind, bool> m_hooksInstalled {{AgentKind::claude, false}, {AgentKind::codex, false}};
    std::unique_ptr<AgentEventInbox> m_inbox;
    // Used on the scan queue only; the queue is declared after it so that it
    // goes first and no scan outlives the scanner.
    std::unique_ptr<AgentProcessScanner> m_scanner;
    std::unique_ptr<SerialQueue> m_scanQueue;
    TaskHandle m_scanTimer;
    TaskHandle m_finishedTask;
    // Process identifier to the last time the process was seen busy.
    QHash<qint32, QDateTime> m_processActivity;
};
