/*
 * Reads the Linux process list from /proc, parses the kernel's stat and cmdline records, and puts
 * a caching layer in front of any ProcessTable. SystemProcessTable::snapshot walks the numeric
 * entries of /proc and reads each stat record through readSmallFile. It turns each record into an
 * Entry with splitStat and statField. cpuTime reuses the same parsing for the tick fields and
 * scales the result by nanosecondsPerTick. childrenMap and descendants build and walk the
 * parent-to-children tree of a snapshot. CachedProcessTable keeps one snapshot behind a mutex in
 * shared state and rereads its source only once that snapshot is older than reuseWindow; its other
 * queries go straight to the source.
 */
#include "agents/ProcessTable.h"

#include <QByteArray>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the start of a small /proc file into buffer with one read (the
// kernel hands over a whole record at once); returns the byte count, or -1.
// A relative path is taken from the folder open as at.
qsizetype readSmallFile(const char *path, char *buffer, size_t size, int at = AT_FDCWD)
{
    // openat resolves a relative path against at, so snapshot can pass the /proc folder's
    // descriptor with just "<pid>/stat"; with AT_FDCWD an absolute path behaves as with open.
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A read interrupted by a signal is retried; any other failure, such as the process having
    // ended, gives -1.
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got < 0 ? -1 : qsizetype(got);
}

// A /proc/<pid>/stat line: "pid (comm) state ppid ...". The command name may
// itself hold blanks and parentheses, so it ends at the last ')'.
struct StatLine {
    QString name;
    // The fields after the name, starting with the state.
    const char *rest = nullptr;
    const char *end = nullptr;
};

std::optional<StatLine> splitStat(const char *buffer, qsizetype length)
{
    // The name runs from the first '(' to the last ')': in "12 (a) (b) S 1" the name is "a) (b"
    // and rest begins at "S".
    const char *open = static_cast<const char *>(std::memchr(buffer, '(', size_t(length)));
    if (!open)
        return std::nullopt;
    const char *close = static_cast<const char *>(memrchr(buffer, ')', size_t(length)));
    // close + 2 may not pass the record's end, so the ')' and the blank after it must both be
    // there. A missing ')', or a ')' before the '(', gives none.
    if (!close || close < open || close + 2 > buffer + length)
        return std::nullopt;
    StatLine line;
    line.name = QString::fromUtf8(open + 1, close - open - 1);
    line.rest = close + 2;
    line.end = buffer + length;
    return line;
}

// The index-th blank-separated field of rest (0 is the state letter).
std::optional<unsigned long long> statField(const StatLine &line, int index)
{
    // Each step moves to just past the next blank; for index 1 on "S 1 1 ..." this lands on the
    // parent pid, 1.
    const char *p = line.rest;
    for (int i = 0; i < index; ++i) {
        p = static_cast<const char *>(std::memchr(p, ' ', size_t(line.end - p)));
        if (!p)
            return std::nullopt;
        ++p;
    }
    // The record is not NUL-terminated: read digits up to its end only.
    unsigned long long value = 0;
    const char *digit = p;
    for (; digit < line.end && *digit >= '0' && *digit <= '9'; ++digit) {
        const unsigned next = unsigned(*digit - '0');
        // Stops with none before value * 10 + next could exceed ULLONG_MAX.
        if (value > (ULLONG_MAX - next) / 10)
            return std::nullopt;
        value = value * 10 + next;
    }
    // No digit at the field's start (a letter, a minus sign or the end of the record) gives none.
    if (digit == p)
        return std::nullopt;
    return value;
}

bool parsePid(const char *name, qint32 *pid)
{
    // Only decimal names with no leading zero are pids, so ".", ".." and "self" are skipped.
    // Values above INT_MAX are refused, which keeps the qint32 cast exact.
    if (*name < '1' || *name > '9')
        return false;
    long value = 0;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return false;
    }
    *pid = qint32(value);
    return true;
}

// Nanoseconds per clock tick of the times in /proc/<pid>/stat, read once.
quint64 nanosecondsPerTick()
{
    // Computed once, on first use. At 100 ticks per second a tick is 10,000,000 ns, which is also
    // the value used when sysconf returns nothing positive.
    static const quint64 perTick = [] {
        const long ticks = sysconf(_SC_CLK_TCK);
        return ticks > 0 ? quint64(1'000'000'000 / ticks) : quint64(10'000'000);
    }();
    return perTick;
}

} // namespace

ProcessTable::ChildrenMap ProcessTable::childrenMap(const QList<Entry> &entries)
{
    // A key appears once its first child is seen, and a parentPID of 0 becomes a key like any
    // other.
    ChildrenMap map;
    for (const Entry &entry : entries)
        map[entry.parentPID].append(entry.pid);
    return map;
}

QList<qint32> ProcessTable::descendants(qint32 pid, const ChildrenMap &map)
{
    QList<qint32> result;
    // Depth-first walk with an explicit stack. With {1: [2, 3], 2: [4]}, descendants(1) pops 3,
    // then 2, pushes 4 and pops it, giving [3, 2, 4].
    QList<qint32> stack = map.value(pid);
    // A pid that shows up twice (reused between two reads) must not loop.
    QSet<qint32> seen {pid};
    while (!stack.isEmpty()) {
        const qint32 next = stack.takeLast();
        if (seen.contains(next))
            continue;
        seen.insert(next);
        result.append(next);
        stack.append(map.value(next));
    }
    return result;
}

QList<ProcessTable::Entry> SystemProcessTable::snapshot() const
{
    QList<Entry> entries;
    // An unopenable /proc gives an empty snapshot, not an error.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return entries;
    entries.reserve(512);
    char path[64];
    char buffer[1024];
    while (const dirent *item = ::readdir(proc)) {
        qint32 pid = 0;
        if (!parsePid(item->d_name, &pid))
            continue;
        std::snprintf(path, sizeof path, "%d/stat", pid);
        const qsizetype length = readSmallFile(path, buffer, sizeof buffer, ::dirfd(proc));
        // A process that ends between readdir and the read fails to open or yields nothing, and is
        // left out.
        if (length <= 0)
            continue;
        if (std::optional<Entry> entry = entryFromStat(pid, buffer, length))
            entries.append(std::move(*entry));
    }
    ::closedir(proc);
    return entries;
}

std::optional<QString> SystemProcessTable::workingDirectory(qint32 pid) const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cwd", pid);
    char target[PATH_MAX];
    // readlink does not NUL-terminate, and a result that fills the whole buffer may be cut short,
    // so it is refused along with failures and empty links.
    const ssize_t length = ::readlink(path, target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    return QString::fromUtf8(target, length);
}

QStringList SystemProcessTable::arguments(qint32 pid) const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char chunk[4096];
    for (;;) {
        // Reads in chunks until end of file, because the argument vector can exceed one chunk; an
        // error after some data keeps what was already read.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(chunk, got);
    }
    ::close(fd);
    return argumentsFromCmdline(data);
}

quint64 SystemProcessTable::cpuTime(qint32 pid) const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    char buffer[1024];
    const qsizetype length = readSmallFile(path, buffer, sizeof buffer);
    if (length <= 0)
        return 0;
    // Ticks times nanoseconds per tick: 250 ticks at 100 ticks per second give 2,500,000,000 ns.
    return cpuTicksFromStat(buffer, length) * nanosecondsPerTick();
}

std::optional<ProcessTable::Entry> SystemProcessTable::entryFromStat(qint32 pid, const char *record, qsizetype length)
{
    const std::optional<StatLine> line = splitStat(record, length);
    if (!line)
        return std::nullopt;
    // Field 1 after the state letter is the parent pid.
    const std::optional<unsigned long long> parent = statField(*line, 1);
    if (!parent)
        return std::nullopt;
    return Entry {pid, qint32(*parent), line->name};
}

quint64 SystemProcessTable::cpuTicksFromStat(const char *record, qsizetype length)
{
    const std::optional<StatLine> line = splitStat(record, length);
    if (!line)
        return 0;
    // Fields 14 and 15 of the line: user and system time in clock ticks.
    const std::optional<unsigned long long> user = statField(*line, 11);
    const std::optional<unsigned long long> system = statField(*line, 12);
    // A failure in either field gives 0 rather than a partial sum.
    if (!user || !system)
        return 0;
    return quint64(*user + *system);
}

QStringList SystemProcessTable::argumentsFromCmdline(const QByteArray &data)
{
    QStringList arguments;
    qsizetype start = 0;
    // Splits on NUL: "a\0b\0" gives ["a", "b"], because the trailing NUL ends the loop without an
    // empty element. "a\0\0b" keeps an empty middle argument, and a final piece without a NUL runs
    // to the end.
    while (start < data.size()) {
        qsizetype end = data.indexOf('\0', start);
        if (end < 0)
            end = data.size();
        arguments.append(QString::fromUtf8(data.constData() + start, end - start));
        start = end + 1;
    }
    return arguments;
}

#include "base/Clock.h"

#include <mutex>

// State shared by every copy of a CachedProcessTable. The mutex guards entries, takenAt and reads;
// source and clock are set once. The clock is held by reference and must outlive every copy.
struct CachedProcessTable::Shared {
    Shared(std::unique_ptr<ProcessTable> table, const Clock &c)
        : source(std::move(table))
        , clock(c)
    { }
    std::unique_ptr<ProcessTable> source;
    const Clock &clock;
    std::mutex mutex;
    QList<Entry> entries;
    // Monotonic time of the last source read; empty before the first read and after
    // dropCachedSnapshot.
    std::optional<double> takenAt;
    int reads = 0;
};

CachedProcessTable::CachedProcessTable(std::unique_ptr<ProcessTable> source, const Clock &clock)
    : m_shared(std::make_shared<Shared>(std::move(source), clock))
{ }

QList<ProcessTable::Entry> CachedProcessTable::snapshot() const
{
    std::lock_guard lock(m_shared->mutex);
    const double now = m_shared->clock.monotonicSeconds();
    // Rereads when there is no snapshot, when it is at least reuseWindow old, or when the clock
    // reads earlier than takenAt. For a snapshot taken at 10.0, a call at 10.9 reuses it and a
    // call at 10.95 reads again.
    if (!m_shared->takenAt || now - *m_shared->takenAt >= reuseWindow || now < *m_shared->takenAt) {
        // The source is read under the mutex, so concurrent callers wait and then share the fresh
        // snapshot instead of each reading /proc.
        m_shared->entries = m_shared->source->snapshot();
        m_shared->takenAt = now;
        ++m_shared->reads;
    }
    return m_shared->entries;
}

std::optional<QString> CachedProcessTable::workingDirectory(qint32 pid) const
{
    // Working directory, arguments and CPU time are not cached; each call goes to the source.
    return m_shared->source->workingDirectory(pid);
}

QStringList CachedProcessTable::arguments(qint32 pid) const
{
    return m_shared->source->arguments(pid);
}

quint64 CachedProcessTable::cpuTime(qint32 pid) const
{
    return m_shared->source->cpuTime(pid);
}

int CachedProcessTable::sourceReads() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->reads;
}

void CachedProcessTable::dropCachedSnapshot() const
{
    std::lock_guard lock(m_shared->mutex);
    // Only the timestamp is cleared; the next snapshot() finds no takenAt and rereads.
    m_shared->takenAt.reset();
}
