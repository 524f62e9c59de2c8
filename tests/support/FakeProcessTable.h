/*
 * Stands in for the system process table. The test holds a FakeProcesses through a shared_ptr and
 * edits it while the code under test reads it through FakeProcessTable, possibly on another
 * thread. The add, use and end writers and every reader lock the same mutex, and each reader
 * returns a copy.
 */
#pragma once

#include "agents/ProcessTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// A process list that a test writes and a scanner reads, from any thread.
struct FakeProcesses {
    std::mutex mutex;
    QList<ProcessTable::Entry> entries;
    QHash<qint32, QStringList> arguments;
    QHash<qint32, quint64> cpu;
    QHash<qint32, QString> cwd;

    void add(qint32 pid, qint32 parent, const char *name, const char *directory = nullptr)
    {
        std::lock_guard lock(mutex);
        entries.append({pid, parent, QString::fromLatin1(name)});
        if (directory)
            cwd.insert(pid, QString::fromLatin1(directory));
    }
    void use(qint32 pid, double seconds)
    {
        std::lock_guard lock(mutex);
        // Seconds become nanoseconds and accumulate; e.g. use(7, 1.5) twice leaves 3,000,000,000.
        cpu[pid] += quint64(seconds * 1e9);
    }
    void end(qint32 pid)
    {
        std::lock_guard lock(mutex);
        // end() drops the entry and its CPU time, but a recorded working directory or arguments
        // stay.
        entries.removeIf([pid](const ProcessTable::Entry &entry) { return entry.pid == pid; });
        cpu.remove(pid);
    }
};

class FakeProcessTable final : public ProcessTable
{
public:
    explicit FakeProcessTable(std::shared_ptr<FakeProcesses> processes)
        : m_processes(std::move(processes))
    { }
    QList<Entry> snapshot() const override
    {
        std::lock_guard lock(m_processes->mutex);
        return m_processes->entries;
    }
    std::optional<QString> workingDirectory(qint32 pid) const override
    {
        std::lock_guard lock(m_processes->mutex);
        const auto it = m_processes->cwd.constFind(pid);
        // nullopt when no directory was recorded for that pid.
        return it == m_processes->cwd.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QStringList arguments(qint32 pid) const override
    {
        std::lock_guard lock(m_processes->mutex);
        return m_processes->arguments.value(pid);
    }
    quint64 cpuTime(qint32 pid) const override
    {
        std::lock_guard lock(m_processes->mutex);
        // 0 for a pid with no CPU time recorded.
        return m_processes->cpu.value(pid);
    }

private:
    std::shared_ptr<FakeProcesses> m_processes;
};
