#include "agents/AgentMonitor.h"

#include <QJsonArray>

#include <algorithm>

AgentMonitor::AgentMonitor(AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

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
}

void AgentMonitor::refreshHooksInstalled()
{
}

QJsonObject AgentMonitor::stateJson() const
{
    QJsonArray sessions;
    for (const AgentSession &session : m_sessions)
        sessions.append(session.toJson());
    QJsonObject hooksInstalled;
    for (auto it = m_hooksInstalled.cbegin(); it != m_hooksInstalled.cend(); ++it)
        hooksInstalled.insert(toString(it.key()), it.value());
    QJsonValue since(QJsonValue::Null);
    if (const std::optional<QDateTime> earliest = workingSince(); earliest && earliest->isValid())
        since = earliest->toOffsetFromUtc(earliest->offsetFromUtc()).toString(Qt::ISODateWithMs);
    const std::optional<AgentSession> needingInput = sessionNeedingInput();
    return {
        {QStringLiteral("sessions"), sessions},
        {QStringLiteral("justFinished"),
         m_justFinished ? QJsonValue(m_justFinished->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("hooksInstalled"), hooksInstalled},
        {QStringLiteral("isAnyWorking"), isAnyWorking()},
        {QStringLiteral("sessionNeedingInput"),
         needingInput ? QJsonValue(needingInput->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("workingSince"), since},
    };
}
