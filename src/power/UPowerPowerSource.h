#pragma once

#include "power/PowerSource.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

class QDBusMessage;
class QDBusObjectPath;
class QDBusServiceWatcher;

// Batteries as UPower (org.freedesktop.UPower on the system bus) reports
// them. The devices' properties are read once and then kept current from
// UPower's PropertiesChanged, DeviceAdded and DeviceRemoved signals; nothing
// is polled.
class UPowerPowerSource final : public QObject, public PowerSource
{
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.UPower");

    explicit UPowerPowerSource(const QDBusConnection &bus, QObject *parent = nullptr);
    ~UPowerPowerSource() override;

    QList<QVariantMap> descriptions() override;

private Q_SLOTS:
    void onPropertiesChanged(const QDBusMessage &message);
    void onDevicesChanged();

private:
    void enumerate();
    QVariantMap readDevice(const QString &path) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    bool m_enumerated = false;
    QStringList m_devices;
    QHash<QString, QVariantMap> m_properties;
};
