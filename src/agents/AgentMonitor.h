#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentSession.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <optional>

class AppSettings;

// Publishes the coding-agent sessions, the one just announced as finished, and whether each
// agent's hooks are installed. Not wired to hook events or process scans yet: every property
// keeps its initial value (no sessions, nothing finished, no hooks installed).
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
    explicit AgentMonitor(AppSettings *settings, QObject *parent = nullptr);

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

    // Starts following hook events and scanning processes. Does nothing yet.
    void start();
    // Checks the agents' configuration files for the hook. Does nothing yet.
    Q_INVOKABLE void refreshHooksInstalled();

    QJsonObject stateJson() const;

Q_SIGNALS:
    // The session list changed; so may every value derived from it.
    void sessionsChanged();
    void justFinishedChanged();
    void hooksInstalledChanged();

private:
    AppSettings *m_settings;
    QList<AgentSession> m_sessions;
    std::optional<AgentSession> m_justFinished;
    QMap<AgentKind, bool> m_hooksInstalled{{AgentKind::claude, false}, {AgentKind::codex, false}};
};
