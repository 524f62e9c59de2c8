#pragma once

#include "agents/AgentSession.h"

#include <QList>
#include <QStringList>

// Working sessions, one per project, in the given order; their ids are the
// project names.
inline QList<AgentSession> workingSessions(const QStringList &projects)
{
    QList<AgentSession> sessions;
    for (const QString &project : projects) {
        AgentSession session;
        session.id = project;
        session.project = project;
        session.state = AgentSession::State::working;
        sessions.append(session);
    }
    return sessions;
}
