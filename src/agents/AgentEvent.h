#pragma once

#include "agents/AgentKind.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One run of the hook script: which agent, which of its events, and the few
// payload fields Halvio reads.
struct AgentEvent {
    AgentKind agent = AgentKind::claude;
    // The agent's event name ("Stop", "PreToolUse", ...; Codex: "notify").
    QString name;
    std::optional<QString> sessionID;
    // The agent's working directory.
    std::optional<QString> cwd;
    std::optional<QString> toolName;
    std::optional<QString> message;
    // When the event file was created, or when it was read where the file
    // system keeps no creation time.
    QDateTime date;

    friend bool operator==(const AgentEvent &, const AgentEvent &) = default;
};
