#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The user-defaults store: a flat key/value domain with registration
// defaults underneath the values the user stored. Typed reads convert the
// way a user-defaults store does (a Boolean read of "true" or 1 is true, a
// number read of a numeric string is that number, a missing key gives the
// registered default or zero).
class Defaults
{
public:
    virtual ~Defaults() = default;

    // Registration defaults: used for keys with no stored value. Not stored.
    void registerDefaults(const QVariantHash &defaults);

    // The stored value, else the registered default, else an invalid variant.
    QVariant object(const QString &key) const;
    bool hasStoredValue(const QString &key) const;

    bool boolValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    // Strings and numbers read as text; anything else is a null string.
    QString stringValue(const QString &key) const;
    QStringList stringListValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;

    // False when the change could not be stored; it still holds for this run.
    bool setValue(const QString &key, const QVariant &value);
    bool removeValue(const QString &key);
    // How many changes so far could not be stored; a caller that makes
    // changes through others compares it before and after.
    quint64 failedWrites() const { return m_failedWrites; }

protected:
    virtual QVariant storedValue(const QString &key) const = 0;
    virtual bool store(const QString &key, const QVariant &value) = 0;
    virtual bool erase(const QString &key) = 0;

private:
    QVariantHash m_registered;
    quint64 m_failedWrites = 0;
};

// Keeps everything in memory; for tests and for a store we may not write.
class MemoryDefaults final : public Defaults
{
protected:
    QVariant storedValue(const QString &key) const override;
    bool store(const QString &key, const QVariant &value) override;
    bool erase(const QString &key) override;

private:
    QVariantHash m_values;
};

// Backed by an INI file (QSettings). Every write reaches the file at once,
// replacing it whole, so a crash leaves the old file or the new one. Each
// write is read back: one that did not reach the file whole (a full disk)
// leaves the old file in place, reports false, holds for this run and goes
// with the next write. A file that cannot be read or parsed is never written:
// its values are ignored and changes are kept in memory for this run. So is
// one that is not a regular file, is larger than maxFileSize, holds a
// serialized variant, or holds a key QSettings cannot look up as it read it.
class SettingsDefaults final : public Defaults
{
public:
    // Larger files are not read (a full one is a few kilobytes).
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    explicit SettingsDefaults(const QString &fileName);
    ~SettingsDefaults() override;

    // The file of the app's domain under the XDG config home.
    static QString standardFileName();

    // False when the file exists but could not be read; the store then
    // keeps its changes in memory.
    bool isWritable() const;
    // True while a change has not reached the file (its write failed).
    bool hasUnsavedChanges() const;

protected:
    QVariant storedValue(const QString &key) const override;
    bool store(const QString &key, const QVariant &value) override;
    bool erase(const QString &key) override;

private:
    bool persist();
    static void clearAbandonedLock(const QString &lockPath);
    bool fileHoldsEverything(const QString &path);

    std::unique_ptr<QSettings> m_settings;
    // Changes not yet known to be in the file: a value, or none for a removal.
    QHash<QString, std::optional<QVariant>> m_unsaved;
    quint64 m_checks = 0;
    MemoryDefaults m_fallback;
    bool m_writable = true;
};
