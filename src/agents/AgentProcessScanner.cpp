/*
 * Samples the process table and turns cumulative CPU time into a percentage per agent process
 * between two scans. Each agent is measured together with all its descendants. Readings are cached
 * within a scan so that a shared member is read only once, and they are kept for the next scan's
 * difference.
 */
#include "agents/AgentProcessScanner.h"

#include "base/Clock.h"

AgentProcessScanner::AgentProcessScanner(std::unique_ptr<ProcessTable> table, const Clock &clock)
    : m_table(std::move(table))
    , m_clock(clock)
{ }

std::optional<AgentKind> AgentProcessScanner::kindForName(const QString &name)
{
    // A prefix match, so any name starting "claude" counts; "claude" is tested before "codex".
    if (name.startsWith(QStringLiteral("claude")))
        return AgentKind::claude;
    if (name.startsWith(QStringLiteral("codex")))
        return AgentKind::codex;
    return std::nullopt;
}

QList<AgentProcess> AgentProcessScanner::scan()
{
    const QList<ProcessTable::Entry> entries = m_table->snapshot();
    const ProcessTable::ChildrenMap children = ProcessTable::childrenMap(entries);

    const double now = m_clock.monotonicSeconds();
    // Zero elapsed time on the first scan forces every percent to 0.
    const double elapsed = m_previousTime ? now - *m_previousTime : 0.0;

    QHash<qint32, quint64> readings;
    QList<AgentProcess> processes;
    for (const ProcessTable::Entry &entry : entries) {
        const std::optional<AgentKind> kind = kindForName(entry.name);
        if (!kind)
            continue;
        QList<qint32> group = ProcessTable::descendants(entry.pid, children);
        group.prepend(entry.pid);
        quint64 currentSum = 0;
        quint64 previousSum = 0;
        for (const qint32 member : std::as_const(group)) {
            const auto known = readings.constFind(member);
            const quint64 reading = known != readings.cend() ? *known : m_table->cpuTime(member);
            readings.insert(member, reading);
            currentSum += reading;
            // A process seen for the first time adds nothing to the difference.
            previousSum += m_previousCPU.value(member, reading);
        }
        double percent = 0.0;
        // Only a positive difference counts. Nanoseconds go to seconds and are divided by elapsed
        // seconds: 0.5e9 ns over 5 s gives 10%.
        if (currentSum > previousSum && elapsed > 0.0)
            percent = double(currentSum - previousSum) / 1e9 / elapsed * 100.0;
        processes.append({entry.pid, *kind, m_table->workingDirectory(entry.pid), percent});
    }
    // Only members of this scan's groups are kept, so pids gone from the table are forgotten.
    m_previousCPU = std::move(readings);
    m_previousTime = now;
    return processes;
}
