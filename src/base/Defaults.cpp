#include "base/Defaults.h"

#include "base/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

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

// Whether QSettings may be given the file: a missing one, or a regular file of
// at most SettingsDefaults::maxFileSize bytes that cannot hold a variant.
bool isSafeToRead(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT;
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

void Defaults::setValue(const QString &key, const QVariant &value)
{
    store(key, value);
}

void Defaults::removeValue(const QString &key)
{
    erase(key);
}

QVariant MemoryDefaults::storedValue(const QString &key) const
{
    return m_values.value(key);
}

void MemoryDefaults::store(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

void MemoryDefaults::erase(const QString &key)
{
    m_values.remove(key);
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
    m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError || (info.exists() && !info.isReadable())) {
        qCWarning(lcDefaults) << "cannot read" << fileName << "- using defaults and leaving the file alone";
        m_writable = false;
    }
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

QVariant SettingsDefaults::storedValue(const QString &key) const
{
    const QVariant changed = m_fallback.object(key);
    if (changed.isValid() || !m_writable)
        return changed;
    return m_settings->value(key);
}

void SettingsDefaults::store(const QString &key, const QVariant &value)
{
    if (!m_writable) {
        m_fallback.setValue(key, value);
        return;
    }
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcDefaults) << "could not write" << m_settings->fileName();
}

void SettingsDefaults::erase(const QString &key)
{
    if (!m_writable) {
        m_fallback.removeValue(key);
        return;
    }
    m_settings->remove(key);
    m_settings->sync();
}
