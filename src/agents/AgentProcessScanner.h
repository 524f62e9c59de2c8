#pragma once

#include "agents/AgentKind.h"
#include "agents/ProcessTable.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class Clock;

// A running Claude Code or Codex process and what it, with every process it
// started, used of the CPU since the previous scan.
struct AgentProcess {
    qint32 pid = 0;
    AgentKind kind = AgentKind::claude;
    std::optional<QString> workingDirectory;
    // Percent of one core; above 100 when several cores were busy.
    double cpuPercent = 0.0;

    friend bool operator==(const AgentProcess &, const AgentProcess &) = default;
};

// Finds the agent processes in the process table and estimates their CPU use
// between two scans. Used from one thread at a time (the monitor's scan
// queue); its readings are not locked.
class AgentProcessScanner
{
public:
    AgentProcessScanner(std::unique_ptr<ProcessTable> table, const Clock &clock);

    // The agent kind whose short command name this is: a case-sensitive
    // prefix "claude" or "codex".
    static std::optional<AgentKind> kindForName(const QString &name);

    // One scan, in snapshot order. The first reports 0 for every agent; each
    // later one covers the time since the previous scan.
    QList<AgentProcess> scan();

    const ProcessTable &table() const { return *m_table; }

private:
    std::unique_ptr<ProcessTable> m_table;
    const Clock &m_clock;
    // CPU time of every group member at the previous scan, in nanoseconds.
    QHash<qint32, quint64> m_previousCPU;
    // Monotonic seconds of the previous scan.
    std::optional<double> m_previousTime;
};
