#include "base/Defaults.h"

#include "base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDefaults, "halvio.defaults", QtWarningMsg)

namespace {
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Whether INI text may hold a value QSettings reads as "@Variant(...)": that
// value becomes whatever QDataStream finds in it, of any type, size and
// nesting (a few bytes can ask for gigabytes). Halvio never writes one. Each
// value and list element is unescaped as QSettings does it (\x and octal
// escapes keep their low 16 bits, unknown escapes and line continuations
// vanish, quotes group and may span lines, blanks before an element go) and
// checked. "@@Variant(" is a plain string. Where a line holds a quote that
// could be read two ways, both ways are checked.
bool mayHoldVariant(const QByteArray &data)
{
    struct Decoded {
        char16_t c;
        bool starts;
    };
    std::vector<Decoded> text;
    text.reserve(size_t(data.size()));
    bool atStart = false;
    const auto put = [&](char16_t c) {
        text.push_back({c, atStart});
        atStart = false;
    };
    const auto digit = [](char c, int base) {
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        return value < base ? value : -1;
    };
    bool inKey = true; // before the line's first '='
    bool keyOfPhysicalLine = true;
    bool inQuotes = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '\n' || c == '\r') {
            keyOfPhysicalLine = true;
            if (!inQuotes)
                inKey = true;
            put(char16_t(c));
            continue;
        }
        if (inKey) {
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == '\\') {
                ++i;
            } else if (c == '=') {
                inKey = keyOfPhysicalLine = inQuotes = false;
                atStart = true;
            }
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if ((c == ',' && !inQuotes) || (c == '=' && keyOfPhysicalLine)) {
            put(char16_t(c));
            keyOfPhysicalLine = false;
            atStart = true;
            continue;
        }
        if ((c == ' ' || c == '\t') && atStart)
            continue;
        if (c != '\\' || i + 1 == data.size()) {
            put(char16_t(static_cast<unsigned char>(c)));
            continue;
        }
        const char next = data.at(++i);
        const int base = next == 'x' ? 16 : digit(next, 8) >= 0 ? 8 : 0;
        if (base != 0) {
            unsigned value = base == 8 ? unsigned(digit(next, 8)) : 0;
            bool any = base == 8;
            while (i + 1 < data.size() && digit(data.at(i + 1), base) >= 0) {
                value = value * unsigned(base) + unsigned(digit(data.at(++i), base));
                any = true;
            }
            if (any)
                put(char16_t(value & 0xffff));
        } else if (next == '\n' || next == '\r') {
            if (i + 1 < data.size() && (data.at(i + 1) == '\n' || data.at(i + 1) == '\r') && data.at(i + 1) != next)
                ++i;
        } else {
            static constexpr std::string_view from = "abfnrtv\"?'\\", to = "\a\b\f\n\r\t\v\"?'\\";
            if (const size_t known = from.find(next); known != std::string_view::npos)
                put(char16_t(to[known]));
        }
    }
    constexpr std::u16string_view pattern = u"@Variant(";
    for (size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        if (!text[at].starts)
            continue;
        size_t k = 0;
        while (k < pattern.size() && text[at + k].c == pattern[k])
            ++k;
        if (k == pattern.size())
            return true;
    }
    return false;
}

// Whether QSettings can look the key up as it read it. A key spelled with a
// leading, trailing or doubled separator (a leading backslash reads as "/",
// "a//b", "[a/]") is read under that name, but no lookup finds it, and
// writing the file drops it or gives it a plain name.
bool isPlainKey(const QString &key)
{
    return !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(QStringLiteral("//"));
}

// Whether QSettings may be given the file: a missing one, or a regular file of
// at most SettingsDefaults::maxFileSize bytes that cannot hold a variant.
bool isSafeToRead(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR; // no file yet
    struct stat info {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > SettingsDefaults::maxFileSize
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray data = file.read(SettingsDefaults::maxFileSize + 1);
    return data.size() <= SettingsDefaults::maxFileSize && !mayHoldVariant(data);
}
} // namespace

void Defaults::registerDefaults(const QVariantHash &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant Defaults::object(const QString &key) const
{
    const QVariant stored = storedValue(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

bool Defaults::hasStoredValue(const QString &key) const
{
    return storedValue(key).isValid();
}

bool Defaults::boolValue(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes")
            return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0.0;
    }
    return false;
}

double Defaults::doubleValue(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = (isNumber(v) || v.typeId() == QMetaType::QString) ? v.toString().trimmed().toDouble(&ok) : 0.0;
    return ok && std::isfinite(d) ? d : 0.0;
}

qint64 Defaults::integerValue(const QString &key) const
{
    const double d = doubleValue(key);
    if (d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return static_cast<qint64>(d);
}

QString Defaults::stringValue(const QString &key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString || isNumber(v))
        return v.toString();
    return {};
}

QStringList Defaults::stringListValue(const QString &key) const
{
    const QVariant v = object(key);
    // An INI file gives back a list of one as a plain string.
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &item : v.toList()) {
            if (item.typeId() != QMetaType::QString)
                return {};
            out.append(item.toString());
        }
        return out;
    }
    return {};
}

QByteArray Defaults::dataValue(const QString &key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool Defaults::setValue(const QString &key, const QVariant &value)
{
    const bool stored = store(key, value);
    m_failedWrites += stored ? 0 : 1;
    return stored;
}

bool Defaults::removeValue(const QString &key)
{
    const bool erased = erase(key);
    m_failedWrites += erased ? 0 : 1;
    return erased;
}

QVariant MemoryDefaults::storedValue(const QString &key) const
{
    return m_values.value(key);
}

bool MemoryDefaults::store(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    return true;
}

bool MemoryDefaults::erase(const QString &key)
{
    m_values.remove(key);
    return true;
}

SettingsDefaults::SettingsDefaults(const QString &fileName)
{
    if (!isSafeToRead(fileName)) {
        qCWarning(lcDefaults) << "cannot read" << fileName << "- not a settings file; using defaults and leaving it alone";
        m_writable = false;
        return;
    }
    m_settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    const QFileInfo info(fileName);
    // QSettings parses on first access; only then does status() tell.
    const QStringList keys = m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError || (info.exists() && !info.isReadable())) {
        qCWarning(lcDefaults) << "cannot read" << fileName << "- using defaults and leaving the file alone";
        m_writable = false;
    } else if (std::any_of(keys.cbegin(), keys.cend(), [](const QString &key) { return !isPlainKey(key); })) {
        // Written back, such a key would take a plain name, and could take the
        // place of another key's value.
        qCWarning(lcDefaults) << "cannot read" << fileName
                              << "- it holds keys that cannot be looked up; using defaults and leaving the file alone";
        m_writable = false;
    }
    // Second names of the file a crash left behind.
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({info.fileName() + QStringLiteral(".check-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

SettingsDefaults::~SettingsDefaults() = default;

QString SettingsDefaults::standardFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + Paths::domain() + QStringLiteral(".conf");
}

bool SettingsDefaults::isWritable() const
{
    return m_writable;
}

bool SettingsDefaults::hasUnsavedChanges() const
{
    return !m_unsaved.isEmpty();
}

QVariant SettingsDefaults::storedValue(const QString &key) const
{
    const QVariant changed = m_fallback.object(key);
    if (changed.isValid() || !m_writable)
        return changed;
    return m_settings->value(key);
}

bool SettingsDefaults::store(const QString &key, const QVariant &value)
{
    if (!m_writable) {
        m_fallback.setValue(key, value);
        return false;
    }
    m_unsaved.insert(key, value);
    return persist();
}

bool SettingsDefaults::erase(const QString &key)
{
    if (!m_writable) {
        m_fallback.removeValue(key);
        return false;
    }
    m_unsaved.insert(key, std::nullopt);
    return persist();
}

namespace {
// Whether the text holds a surrogate without its pair. UTF-8 has no place
// for one: QSettings writes U+FFFD in its place or after the next escaped
// character, so such a text does not come back as it was.
bool holdsLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// One text per value, the same for what was set and what an INI file gives
// back (numbers and Booleans come back as text, a list of one as a string);
// none for a value that cannot come back as it was.
std::optional<QString> comparable(const QVariant &value)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        text = value.toStringList().join(QChar(0x1f));
        break;
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        text = value.toString();
        break;
    }
    if (holdsLoneSurrogate(text))
        return std::nullopt;
    return text;
}

ino_t inodeOf(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

// QSettings replaces the file through QSaveFile, whose commit() in Qt 6.4
// ignores a failure to write the last buffered part: on a full disk it puts a
// short or empty file in place of the old one and reports success. So the old
// file is kept under a second name (a hard link, which takes no space) until
// the new one has been read back whole, and put back when it was not.
bool SettingsDefaults::persist()
{
    // Changes a failed write left out go again, on top of what the file holds.
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
        if (it.value())
            m_settings->setValue(it.key(), *it.value());
        else
            m_settings->remove(it.key());
    }
    const QFileInfo info(m_settings->fileName());
    const QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray path = QFile::encodeName(target);
    const QByteArray previous = path + ".previous";
    ::unlink(previous.constData()); // left by a crash
    const ino_t before = inodeOf(path);
    bool kept = before != 0 && ::link(path.constData(), previous.constData()) == 0;
    if (before != 0 && !kept && (errno == ENOSPC || errno == EDQUOT)) {
        qCWarning(lcDefaults) << "no room to write" << target;
        return false;
    }

    clearAbandonedLock(info.absoluteFilePath() + QStringLiteral(".lock"));
    m_settings->sync();
    bool stored = fileHoldsEverything(target);
    if (!stored && inodeOf(path) != before) {
        // A new file that is not whole took the old one's place: undo that.
        if (kept ? ::rename(previous.constData(), path.constData()) == 0 : ::unlink(path.constData()) == 0)
            kept = false;
    }
    if (kept)
        ::unlink(previous.constData());
    if (!stored) {
        qCWarning(lcDefaults) << "could not write" << target;
        return false;
    }
    m_unsaved.clear();
    return true;
}

// QSettings locks the file while it writes. A crash while it made the lock
// file leaves that empty, and the next write would wait half a minute for it
// to age; no writer leaves it empty for more than an instant.
void SettingsDefaults::clearAbandonedLock(const QString &lockPath)
{
    const QFileInfo lockInfo(lockPath);
    if (!lockInfo.isFile() || lockInfo.size() != 0)
        return;
    QLockFile lock(lockPath);
    lock.setStaleLockTime(100);
    if (lock.tryLock(300))
        lock.unlock();
}

// Whether the file, read afresh, holds every key with the value this store
// has. QSettings caches each file it has read by name, so the file is read
// under a name of its own (another hard link).
bool SettingsDefaults::fileHoldsEverything(const QString &path)
{
    const QString check = path + QStringLiteral(".check-%1-%2").arg(::getpid()).arg(++m_checks);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(check).constData()) != 0) {
        // No file is right for a store that holds nothing. Without a second
        // name (links not supported) the status QSettings reports is all there is.
        if (!QFileInfo::exists(path))
            return m_settings->allKeys().isEmpty();
        return m_settings->status() == QSettings::NoError;
    }
    bool same = true;
    {
        // Every value this store can read must be there as it is. A value
        // with a lone surrogate, which QSettings cannot write back as it read
        // it, need only be there, or that one value would make every later
        // save look failed.
        const QSettings written(check, QSettings::IniFormat);
        same = written.status() == QSettings::NoError;
        const QStringList keys = m_settings->allKeys();
        for (qsizetype i = 0; same && i < keys.size(); ++i) {
            const QString &key = keys.at(i);
            const QVariant value = m_settings->value(key);
            if (!value.isValid())
                continue;
            const QVariant found = written.value(key);
            const std::optional<QString> expected = comparable(value);
            same = found.isValid() && (!expected || comparable(found) == expected);
        }
    }
    QFile::remove(check);
    return same;
}
