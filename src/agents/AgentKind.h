#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The command-line coding agents that are monitored.
namespace AgentEnums {
Q_NAMESPACE

// A coding agent; raw strings "claude" and "codex".
enum class AgentKind {
    claude,
    codex,
};
Q_ENUM_NS(AgentKind)

// "claude" or "codex".
QString toString(AgentKind kind);
std::optional<AgentKind> agentKindFromString(const QString &raw);
// "Claude Code" or "Codex": the name shown when a session has no project.
QString displayName(AgentKind kind);
QList<AgentKind> allAgentKinds();
} // namespace AgentEnums

using AgentKind = AgentEnums::AgentKind;
