#include "base/Defaults.h"

#include "base/Paths.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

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
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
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
