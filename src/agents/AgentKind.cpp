/*
 * Maps the two agent kinds to their raw strings and display names, and back. Parsing walks
 * allAgentKinds and compares each kind's toString, so a new kind needs a case in both switches and
 * an entry in that list.
 */
#include "agents/AgentKind.h"

namespace AgentEnums {

QString toString(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("claude");
    case AgentKind::codex:
        return QStringLiteral("codex");
    }
    // Reached only for a value outside the enum, giving an empty string.
    return {};
}

std::optional<AgentKind> agentKindFromString(const QString &raw)
{
    for (const AgentKind kind : allAgentKinds()) {
        // Exact, case-sensitive comparison: "Claude" or " claude" gives none.
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString displayName(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("Claude Code");
    case AgentKind::codex:
        return QStringLiteral("Codex");
    }
    return {};
}

QList<AgentKind> allAgentKinds()
{
    return {AgentKind::claude, AgentKind::codex};
}

} // namespace AgentEnums
