#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
