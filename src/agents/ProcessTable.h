#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The operating system's process list: identifiers, parent links, short
// command names, working directories, argument vectors and CPU times. An
// interface so that scans can be driven by a scripted table in tests; the
// operations hold no state and may be called from any thread.
class ProcessTable
{
public:
    struct Entry {
        qint32 pid = 0;
        qint32 parentPID = 0;
        // The kernel's short command name (15 bytes at most on Linux).
        QString name;

        friend bool operator==(const Entry &, const Entry &) = default;
    };
    // Parent identifier to its children, each list in snapshot order.
    using ChildrenMap = QHash<qint32, QList<qint32>>;

    virtual ~ProcessTable() = default;

    // Every process the caller may inspect; processes that end while being
    // read are left out.
    virtual QList<Entry> snapshot() const = 0;
    // The process's current directory, or none when it cannot be read.
    virtual std::optional<QString> workingDirectory(qint32 pid) const = 0;
    // The argument vector (element 0 is the program as started); empty when
    // it cannot be read.
    virtual QStringList arguments(qint32 pid) const = 0;
    // Cumulative user + system CPU time of the process (all its threads) in
    // nanoseconds; 0 when it cannot be read.
    virtual quint64 cpuTime(qint32 pid) const = 0;

    // Forgets any snapshot kept for reuse, so that the next one is read
    // afresh (something just started). Nothing to forget by default.
    virtual void dropCachedSnapshot() const { }

    static ChildrenMap childrenMap(const QList<Entry> &entries);
    // Every process below pid (children, grandchildren, ...), without pid
    // itself; the order carries no meaning.
    static QList<qint32> descendants(qint32 pid, const ChildrenMap &map);
};

// The live process list, read from /proc.
class SystemProcessTable final : public ProcessTable
{
public:
    QList<Entry> snapshot() const override;
    std::optional<QString> workingDirectory(qint32 pid) const override;
    QStringList arguments(qint32 pid) const override;
    quint64 cpuTime(qint32 pid) const override;

    // The readings of the kernel's records: a /proc/<pid>/stat record gives
    // the entry (none when it has no parent field) and the user + system
    // time in clock ticks (0 when unreadable); a cmdline record the
    // arguments, NUL-separated.
    static std::optional<Entry> entryFromStat(qint32 pid, const char *record, qsizetype length);
    static quint64 cpuTicksFromStat(const char *record, qsizetype length);
    static QStringList argumentsFromCmdline(const QByteArray &record);
};

// No processes at all: the stand-in where no process source is given.
class EmptyProcessTable final : public ProcessTable
{
public:
    QList<Entry> snapshot() const override { return {}; }
    std::optional<QString> workingDirectory(qint32) const override { return std::nullopt; }
    QStringList arguments(qint32) const override { return {}; }
    quint64 cpuTime(qint32) const override { return 0; }
};

class Clock;

// One process list for several scanners: a snapshot taken less than
// reuseWindow seconds ago (monotonic) is handed out again, so scans whose
// periods meet read /proc once. Copies share the snapshot; safe to use from
// several threads.
class CachedProcessTable final : public ProcessTable
{
public:
    static constexpr double reuseWindow = 0.95;

    CachedProcessTable(std::unique_ptr<ProcessTable> source, const Clock &clock);

    QList<Entry> snapshot() const override;
    std::optional<QString> workingDirectory(qint32 pid) const override;
    QStringList arguments(qint32 pid) const override;
    quint64 cpuTime(qint32 pid) const override;
    void dropCachedSnapshot() const override;

    // How many snapshots were read from the source.
    int sourceReads() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
