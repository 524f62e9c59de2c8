/*
 * Reads and writes a per-project property-list index of build logs. Every parse goes through
 * parsePlist, which first refuses empty or oversized data and any nesting deeper than maxDepth
 * before libplist sees the bytes. For XML the depth is counted on the tag text; for binary it is
 * measured over the object table. latestResult picks the build entry with the latest stop time
 * from the "logs" dictionary and maps its outcome onto an XcodeBuildResult. appendEntry holds a
 * lock file beside the manifest while it reads the index, adds an entry, trims old builds and
 * writes XML atomically. Files are read only through readRegularFile.
 */
#include "dev/BuildManifest.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {
// Epoch of every manifest time; both conversions below work in whole milliseconds relative to it.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Only a root node is owned this way, and freeing it frees its whole tree. Nodes fetched from it
// with plist_dict_get_item are borrowed and live only as long as the root.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Nesting of an XML property list, counted on its container tags.
bool xmlDepthWithin(const QByteArray &data, int limit)
{
    int depth = 0;
    for (qsizetype i = data.indexOf('<'); i >= 0; i = data.indexOf('<', i + 1)) {
        const QByteArrayView rest = QByteArrayView(data).sliced(i + 1);
        const bool closing = rest.startsWith("/");
        const QByteArrayView name = closing ? rest.sliced(1) : rest;
        if (!name.startsWith("dict") && !name.startsWith("array"))
            continue;
        const qsizetype end = data.indexOf('>', i);
        if (end < 0)
            return true; // malformed; the parser refuses it
        if (closing) {
            --depth;
        } else if (data.at(end - 1) != '/' && ++depth > limit) {
            return false;
        }
    }
    return true;
}

// Reads size bytes as an unsigned big-endian number; a size of 0 gives 0, and sizes up to 8 fit.
quint64 bigEndian(const uchar *bytes, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Nesting of a binary property list, measured over its object table
// without recursion; a reference cycle or a broken table counts as too deep.
bool binaryDepthWithin(const QByteArray &data, int limit)
{
    // A binary plist has an 8-byte header and a 32-byte trailer. The trailer holds the offset size
    // (byte 6), reference size (byte 7), object count (8–15), top object (16–23) and offset-table
    // position (24–31).
    if (data.size() < 8 + 32)
        return true; // the parser refuses it
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const uchar *trailer = bytes + data.size() - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 tableOffset = bigEndian(trailer + 24, 8);
    const quint64 size = quint64(data.size());
    // The division keeps count * offsetSize from overflowing while requiring the whole offset
    // table to lie inside the data.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || tableOffset >= size
        || count > (size - tableOffset) / quint64(offsetSize))
        return false;
    // Callers pass only indexes below count, so the read stays inside the table checked above.
    const auto offsetOf = [&](quint64 index) { return bigEndian(bytes + tableOffset + index * quint64(offsetSize), offsetSize); };
    // The references held by a container object; none for other objects.
    const auto children = [&](quint64 index, QList<quint64> &out) -> bool {
        out.clear();
        const quint64 at = offsetOf(index);
        // Objects must start before the offset table, which also keeps bytes[at] in range.
        if (at >= tableOffset)
            return false;
        const uchar marker = bytes[at];
        const int kind = marker >> 4;
        // Markers 0xA, 0xC and 0xD are array, set and dict; every other object is a leaf with no
        // references.
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        quint64 length = marker & 0xF;
        quint64 pos = at + 1;
        // A length nibble of 0xF means the real count follows as an integer object (marker 0x1n,
        // 2^n bytes). For example, 0x12 is followed by a 4-byte count; n above 3 is refused.
        if (length == 0xF) {
            if (pos >= tableOffset || (bytes[pos] >> 4) != 0x1)
                return false;
            const int intSize = 1 << (bytes[pos] & 0xF);
            if (intSize > 8 || pos + 1 + quint64(intSize) > tableOffset)
                return false;
            length = bigEndian(bytes + pos + 1, intSize);
            pos += 1 + quint64(intSize);
        }
        // A dict stores all its key references and then all its value references, so it holds
        // twice its length.
        const quint64 refs = kind == 0xD ? length * 2 : length;
        if (refs > (tableOffset - pos) / quint64(refSize))
            return false;
        for (quint64 r = 0; r < refs; ++r) {
            const quint64 ref = bigEndian(bytes + pos + r * quint64(refSize), refSize);
            if (ref >= count)
                return false;
            out.append(ref);
        }
        return true;
    };
    // Post-order walk with memoised heights: 0 unvisited, -1 on the path.
    QList<int> height(qsizetype(std::min<quint64>(count, size)), 0);
    if (quint64(height.size()) != count)
        return false;
    struct Frame {
        quint64 index;
        QList<quint64> kids;
        qsizetype next = 0;
    };
    QList<Frame> stack;
    const quint64 top = bigEndian(trailer + 16, 8);
    if (top >= count)
        return false;
    stack.append(Frame{top, {}});
    if (!children(top, stack.last().kids))
        return false;
    height[qsizetype(top)] = -1;
    while (!stack.isEmpty()) {
        // The frame is re-fetched on every pass because appending to stack can move its elements;
        // nothing uses frame after the append below.
        Frame &frame = stack.last();
        if (frame.next < frame.kids.size()) {
            const quint64 kid = frame.kids.at(frame.next++);
            const int known = height.at(qsizetype(kid));
            // A child still marked -1 is an ancestor on the current path, which is a cycle.
            if (known == -1)
                return false;
            // A subtree already measured is shared and is not walked again.
            if (known > 0)
                continue;
            // Each frame is one level, leaves included, so the stack never grows past limit
            // frames.
            if (stack.size() >= limit)
                return false;
            Frame child{kid, {}};
            if (!children(kid, child.kids))
                return false;
            height[qsizetype(kid)] = -1;
            stack.append(std::move(child));
            continue;
        }
        // A node's height is one more than its tallest child; a leaf gets 1.
        int deepest = 0;
        for (const quint64 kid : std::as_const(frame.kids))
            deepest = std::max(deepest, height.at(qsizetype(kid)));
        height[qsizetype(frame.index)] = deepest + 1;
        stack.removeLast();
    }
    return true;
}

Plist parsePlist(const QByteArray &data)
{
    // The uint32_t casts below are lossless because maxFileSize is 16 MiB.
    if (data.isEmpty() || data.size() > BuildManifest::maxFileSize)
        return nullptr;
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size())) != 0;
    if (binary ? !binaryDepthWithin(data, BuildManifest::maxDepth) : !xmlDepthWithin(data, BuildManifest::maxDepth))
        return nullptr;
    plist_t root = nullptr;
    // The result is not checked here; callers test it with isDict, which also rejects a null root.
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    return Plist(root);
}

// Reals and integers both come back as doubles; any other type, or a null node, gives none. For
// example, an integer stored as -1 reads as 0xFFFFFFFFFFFFFFFF and returns -1.0.
std::optional<double> number(plist_t node)
{
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers come back as their two's complement.
        return double(qint64(value));
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> string(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // Not plist_get_string_val: it asserts (ending the app) on a string
    // holding a NUL character. The text ends at the first NUL.
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(node, &length);
    return value ? QString::fromUtf8(value, qsizetype(qstrnlen(value, uint(std::min<uint64_t>(length, UINT_MAX))))) : QString();
}

// Non-integers give 0, and values are clamped into 0..INT_MAX. For example, -3 gives 0 and
// 5000000000 gives 2147483647.
int integer(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return int(std::clamp<qint64>(qint64(value), 0, std::numeric_limits<int>::max()));
}

bool isDict(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_DICT;
}

// Calls visit(key, value) for each entry of a dictionary, in its order.
template<typename Visit>
void forEachItem(plist_t dict, Visit visit)
{
    // libplist allocates the iterator and each key with malloc, so both are released with
    // std::free. The walk ends at the first null value.
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (!iter)
        return;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        visit(QString::fromUtf8(key), value);
        std::free(key);
    }
    std::free(iter);
}
} // namespace

namespace BuildManifest {

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond. For example, 86400.25 gives 2001-01-02 00:00:00.250 UTC.
    return referenceDate.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

double referenceSecondsFromDate(const QDateTime &date)
{
    return double(referenceDate.msecsTo(date)) / 1000.0;
}

// Gives none when the root or "logs" is not a dict, when any logs entry is not a dict, when no
// entry's title starts with "Build", or when the chosen entry has no numeric stop time.
std::optional<XcodeBuildResult> latestResult(const QByteArray &contents)
{
    const Plist root = parsePlist(contents);
    if (!isDict(root.get()))
        return std::nullopt;
    plist_t logs = plist_dict_get_item(root.get(), "logs");
    if (!isDict(logs))
        return std::nullopt;
    bool allDicts = true;
    plist_t picked = nullptr;
    double pickedStop = 0;
    forEachItem(logs, [&](const QString &, plist_t entry) {
        if (!isDict(entry)) {
            allDicts = false;
            return;
        }
        const std::optional<QString> title = string(plist_dict_get_item(entry, "title"));
        if (!title || !title->startsWith(QStringLiteral("Build")))
            return;
        const double stop = number(plist_dict_get_item(entry, "timeStoppedRecording")).value_or(0.0);
        // A missing stop time counts as 0 while choosing. Only a strictly later time replaces the
        // pick, so on a tie the first entry in dictionary order wins. Stops of 100 and 250 pick
        // the 250 entry.
        if (!picked || stop > pickedStop) {
            picked = entry;
            pickedStop = stop;
        }
    });
    if (!allDicts || !picked)
        return std::nullopt;
    const std::optional<double> stop = number(plist_dict_get_item(picked, "timeStoppedRecording"));
    if (!stop)
        return std::nullopt;
    // Without a start time the duration comes out as 0.
    const double start = number(plist_dict_get_item(picked, "timeStartedRecording")).value_or(*stop);
    plist_t outcome = plist_dict_get_item(picked, "primaryObservable");
    // An outcome that is not a dict is treated as absent: 0 errors, 0 warnings and status "S".
    if (!isDict(outcome))
        outcome = nullptr;
    XcodeBuildResult result;
    result.errors = outcome ? integer(plist_dict_get_item(outcome, "totalNumberOfErrors")) : 0;
    result.warnings = outcome ? integer(plist_dict_get_item(outcome, "totalNumberOfWarnings")) : 0;
    const QString status = (outcome ? string(plist_dict_get_item(outcome, "highLevelStatus")) : std::nullopt)
                               .value_or(QStringLiteral("S"));
    // Any error overrides the status, so "S" with 2 errors is failed. "W" and unknown codes count
    // as succeeded.
    if (result.errors >= 1 || status == u"E")
        result.status = XcodeBuildResult::Status::failed;
    else if (status == u"C")
        result.status = XcodeBuildResult::Status::cancelled;
    else
        result.status = XcodeBuildResult::Status::succeeded;
    // The scheme name comes first; otherwise the title loses every "Build " in it, so "Build App"
    // gives "App".
    if (const std::optional<QString> scheme = string(plist_dict_get_item(picked, "schemeIdentifier-schemeName")))
        result.scheme = *scheme;
    else if (const std::optional<QString> title = string(plist_dict_get_item(picked, "title")))
        result.scheme = QString(*title).remove(QStringLiteral("Build "));
    else
        result.scheme = QStringLiteral("Build");
    result.duration = *stop - start;
    result.finishedAt = dateFromReferenceSeconds(*stop);
    return result;
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxSize)
{
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer. fstat on the
    // opened descriptor then checks the very file opened, whichever file a link pointed to.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // On success QFile owns fd and closes it; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Reading one byte beyond maxSize catches a file that grew after fstat.
    QByteArray data = file.read(maxSize + 1);
    if (data.size() > maxSize)
        return std::nullopt;
    return data;
}

std::optional<XcodeBuildResult> latestResultInFile(const QString &path)
{
    const std::optional<QByteArray> data = readRegularFile(path, maxFileSize);
    if (!data)
        return std::nullopt;
    return latestResult(*data);
}

std::optional<QString> topLevelString(const QString &path, const char *key)
{
    const std::optional<QByteArray> data = readRegularFile(path, maxFileSize);
    if (!data)
        return std::nullopt;
    const Plist root = parsePlist(*data);
    if (!isDict(root.get()))
        return std::nullopt;
    // The key is looked up only at the top level; a value of any other type gives none.
    return string(plist_dict_get_item(root.get(), key));
}

bool appendEntry(const QString &path, const BuildEntry &entry, int keep, QString *errorString)
{
    const auto fail = [errorString](const QString &why) {
        if (errorString)
            *errorString = why;
        return false;
    };
    // Creates the manifest's folder chain on first use.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path));
    // Two builds of one project may end together: one writer at a time.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A writer holds it for the moment a write takes; a crash can leave it
    // behind empty, which should not block the next build for long.
    lock.setStaleLockTime(1000);
    // Waits up to 3 s for another writer; a lock older than 1 s counts as stale and may be taken
    // over.
    if (!lock.tryLock(3000)) {
        if (lock.error() == QLockFile::LockFailedError)
            return fail(QStringLiteral("%1 is locked by another writer").arg(path));
        return fail(QStringLiteral("cannot lock %1 (disk full or no permission)").arg(path));
    }

    Plist root;
    // A dangling symlink fails exists() but is still refused here, so it is never replaced by a
    // new file.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        const std::optional<QByteArray> data = readRegularFile(path, maxFileSize);
        if (data)
            root = parsePlist(*data);
        if (!isDict(root.get()))
            return fail(QStringLiteral("%1 is not a build log index; left as it is").arg(path));
    } else {
        root.reset(plist_new_dict());
    }
    plist_t logs = plist_dict_get_item(root.get(), "logs");
    if (!logs) {
        logs = plist_new_dict();
        plist_dict_set_item(root.get(), "logs", logs);
    } else if (!isDict(logs)) {
        return fail(QStringLiteral("%1 is not a build log index; left as it is").arg(path));
    }

    plist_t outcome = plist_new_dict();
    // Negative counts are stored as 0; the status string is stored as given.
    plist_dict_set_item(outcome, "totalNumberOfErrors", plist_new_uint(uint64_t(std::max(entry.errors, 0))));
    plist_dict_set_item(outcome, "totalNumberOfWarnings", plist_new_uint(uint64_t(std::max(entry.warnings, 0))));
    plist_dict_set_item(outcome, "highLevelStatus", plist_new_string(entry.status.toUtf8().constData()));
    plist_t log = plist_new_dict();
    const QByteArray title = (QStringLiteral("Build ") + entry.scheme).toUtf8();
    plist_dict_set_item(log, "title", plist_new_string(title.constData()));
    plist_dict_set_item(log, "schemeIdentifier-schemeName", plist_new_string(entry.scheme.toUtf8().constData()));
    plist_dict_set_item(log, "timeStartedRecording", plist_new_real(referenceSecondsFromDate(entry.started)));
    plist_dict_set_item(log, "timeStoppedRecording", plist_new_real(referenceSecondsFromDate(entry.stopped)));
    plist_dict_set_item(log, "primaryObservable", outcome);
    // Each entry gets a fresh uppercase UUID key without braces, so keys do not collide with
    // existing ones.
    const QByteArray key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    plist_dict_set_item(logs, key.constData(), log);

    // Keep the newest entries: drop the oldest build entries beyond the cap.
    QList<QPair<double, QByteArray>> builds;
    forEachItem(logs, [&](const QString &name, plist_t item) {
        if (isDict(item) && string(plist_dict_get_item(item, "title")).value_or(QString()).startsWith(u"Build"))
            builds.append({number(plist_dict_get_item(item, "timeStoppedRecording")).value_or(0.0), name.toUtf8()});
    });
    // The new entry is included in the count. The sort puts the newest stop time first and is
    // stable, so ties keep dictionary order. Everything from index keep on is removed: with keep
    // 10 and 12 builds, the 2 oldest go. Non-build entries are never removed.
    std::stable_sort(builds.begin(), builds.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = keep; i < builds.size(); ++i)
        plist_dict_remove_item(logs, builds.at(i).second.constData());

    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml)
        return fail(QStringLiteral("cannot encode %1").arg(path));
    // libplist's buffer is copied and freed before the write; the lock is released when lock is
    // destroyed on return.
    const QByteArray contents(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return writeFileAtomically(path, contents, errorString);
}

} // namespace BuildManifest
