#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusConnection;
class Scheduler;

// The computer's power sources, each described by a map with the keys below,
// and a notice whenever any of them changes.
class PowerSource
{
public:
    // Keys of a description and the values the battery manager looks for.
    static inline const QString typeKey = QStringLiteral("Type"); // string
    static inline const QString currentCapacityKey = QStringLiteral("Current Capacity"); // integer
    static inline const QString maxCapacityKey = QStringLiteral("Max Capacity"); // integer
    static inline const QString powerSourceStateKey = QStringLiteral("Power Source State"); // string
    static inline const QString isChargingKey = QStringLiteral("Is Charging"); // bool
    static inline const QString internalBattery = QStringLiteral("InternalBattery");
    static inline const QString acPower = QStringLiteral("AC Power");
    static inline const QString batteryPower = QStringLiteral("Battery Power");

    virtual ~PowerSource() = default;

    // A fresh description of every power source, batteries first in the
    // system's order. Empty when nothing can be read.
    virtual QList<QVariantMap> descriptions() = 0;
    // Called on the main thread after something may have changed; read
    // descriptions() again to see what.
    std::function<void()> onChange;

protected:
    void notifyChange()
    {
        if (onChange)
            onChange();
    }

    // One change often arrives as a burst of notices (adapter, battery):
    // tell onChange once, after the burst, on context's thread.
    void notifyChangeSoon(QObject *context)
    {
        if (m_changePending)
            return;
        m_changePending = true;
        QTimer::singleShot(0, context, [this] {
            m_changePending = false;
            notifyChange();
        });
    }

private:
    bool m_changePending = false;
};

// Stands in where the system reports no power sources: a desktop.
class NoPowerSource final : public PowerSource
{
public:
    QList<QVariantMap> descriptions() override { return {}; }
};

// The power sources of this computer: UPower on the system bus when it runs
// (or can be started), otherwise the kernel's power-supply class.
std::unique_ptr<PowerSource> makeSystemPowerSource(Scheduler &scheduler);
