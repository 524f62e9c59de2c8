#pragma once

#include "agents/AgentKind.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

// One coding-agent session, from its hook events or estimated from a busy process.
struct AgentSession
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(AgentEnums::AgentKind kind MEMBER kind)
    Q_PROPERTY(QString project MEMBER project)
    Q_PROPERTY(State state MEMBER state)
    Q_PROPERTY(QDateTime stateSince MEMBER stateSince)
    Q_PROPERTY(QDateTime lastEvent MEMBER lastEvent)
    Q_PROPERTY(QVariant detail READ detailVariant)
    Q_PROPERTY(Source source MEMBER source)
    Q_PROPERTY(qint32 pid MEMBER pid)
    // String forms for the views, which cannot name the lowercase enum keys.
    Q_PROPERTY(QString kindName READ kindName)
    Q_PROPERTY(QString kindDisplayName READ kindDisplayName)
    Q_PROPERTY(QString stateName READ stateName)
    Q_PROPERTY(QString sourceName READ sourceName)

public:
    enum class State {
        working,
        needsInput,
        idle,
    };
    Q_ENUM(State)

    // Where the session is known from: its hook events, or a process scan (see pid).
    enum class Source {
        process,
        hooks,
    };
    Q_ENUM(Source)

    // "claude:<session>" (or "...:default") for hook sessions, "pid:<pid>" for process ones.
    QString id;
    AgentKind kind = AgentKind::claude;
    // Last component of the agent's working directory, or the kind's display name.
    QString project;
    State state = State::idle;
    // When the current state began.
    QDateTime stateSince;
    // The last hook event, or the last scan that saw the process busy.
    QDateTime lastEvent;
    // The tool in use while working, or the agent's message while it needs input.
    std::optional<QString> detail;
    Source source = Source::hooks;
    // The process of a process session; 0 for hook sessions.
    qint32 pid = 0;

    QVariant detailVariant() const;
    // "claude" or "codex".
    QString kindName() const;
    // "Claude Code" or "Codex".
    QString kindDisplayName() const;
    // "working", "needsInput" or "idle".
    QString stateName() const;
    // "process" or "hooks".
    QString sourceName() const;

    QJsonObject toJson() const;

    friend bool operator==(const AgentSession &, const AgentSession &) = default;
};

// "working", "needsInput" or "idle".
QString toString(AgentSession::State state);
// "process" or "hooks".
QString toString(AgentSession::Source source);
