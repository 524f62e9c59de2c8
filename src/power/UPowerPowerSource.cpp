/*
 * Serves battery descriptions from a cache of UPower device properties. Nothing is read until the
 * first descriptions() call, which enumerates the devices and fetches each one's properties with
 * blocking D-Bus calls. PropertiesChanged signals are merged into the cached maps. DeviceAdded,
 * DeviceRemoved and a change of the service's owner only mark the cache stale, so the next
 * descriptions() enumerates again. Every kind of change is reported through notifyChangeSoon, so a
 * burst yields one onChange.
 */
#include "power/UPowerPowerSource.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcUPower, "halvio.platform.upower", QtWarningMsg)

namespace {
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString upowerInterface = QStringLiteral("org.freedesktop.UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Each blocking call waits at most this long, so enumerating N devices (one EnumerateDevices plus
// N GetAll calls) can block for up to (N + 1) × 2 s.
constexpr int callTimeoutMs = 2000;

// UPower's Device.Type and Device.State values.
constexpr uint typeLinePower = 1;
constexpr uint typeBattery = 2;
constexpr uint stateCharging = 1;
constexpr uint stateFullyCharged = 4;
constexpr uint statePendingCharge = 5;

// Each level is handed on in hundredths of a percent, so truncation to a whole
// percent happens in the battery manager and nowhere else.
constexpr qint64 capacityScale = 10000;

bool powersTheSystem(const QVariantMap &device)
{
    // A device that does not report PowerSupply is taken to power the system.
    return device.value(QStringLiteral("PowerSupply"), true).toBool();
}
} // namespace

UPowerPowerSource::UPowerPowerSource(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_watcher(new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Any device's changes (an empty path matches every object UPower serves).
    m_bus.connect(serviceName, QString(), propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QDBusMessage)));
    // Added and removed devices need a fresh EnumerateDevices, since the cache holds only the
    // paths read last time.
    m_bus.connect(serviceName, upowerPath, upowerInterface, QStringLiteral("DeviceAdded"), this, SLOT(onDevicesChanged()));
    m_bus.connect(serviceName, upowerPath, upowerInterface, QStringLiteral("DeviceRemoved"), this, SLOT(onDevicesChanged()));
    // A restarted UPower has new devices: read them afresh.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &UPowerPowerSource::onDevicesChanged);
}

UPowerPowerSource::~UPowerPowerSource() = default;

void UPowerPowerSource::enumerate()
{
    // The flag is set before the calls and cleared again only if EnumerateDevices fails. A device
    // whose GetAll fails is just left out until the next enumeration.
    m_enumerated = true;
    m_devices.clear();
    m_properties.clear();
    const QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, upowerPath, upowerInterface, QStringLiteral("EnumerateDevices"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcUPower) << "EnumerateDevices failed:" << reply.errorMessage();
        m_enumerated = false; // try again on the next change
        return;
    }
    // The reply's first argument holds the object paths. Their order is kept in m_devices and so
    // in the output.
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
    for (const QDBusObjectPath &path : paths) {
        const QVariantMap properties = readDevice(path.path());
        if (properties.isEmpty())
            continue;
        m_devices.append(path.path());
        m_properties.insert(path.path(), properties);
    }
}

QVariantMap UPowerPowerSource::readDevice(const QString &path) const
{
    // GetAll with the Device interface name returns every property of one device as a
    // name-to-value map. Callers read an empty map as failure.
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, path, propertiesInterface, QStringLiteral("GetAll"));
    call << deviceInterface;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcUPower) << "GetAll failed for" << path << reply.errorMessage();
        return {};
    }
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

void UPowerPowerSource::onPropertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // PropertiesChanged carries the interface name, the changed values and the names of
    // invalidated properties. Signals for other interfaces on the same objects are ignored.
    if (arguments.size() < 2 || arguments.at(0).toString() != deviceInterface)
        return;
    const QString path = message.path();
    auto it = m_properties.find(path);
    if (it == m_properties.end())
        return; // the display device or one we have not read yet
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    // Changed values overwrite or add single keys and leave the rest of the cached map intact.
    for (auto change = changed.cbegin(); change != changed.cend(); ++change)
        it->insert(change.key(), change.value());
    // Invalidated properties come without values, so the whole device is read again. If that read
    // fails the map is left empty, and descriptions() then skips the device as neither adapter nor
    // battery.
    if (arguments.size() >= 3 && !qdbus_cast<QStringList>(arguments.at(2)).isEmpty())
        *it = readDevice(path);
    notifyChangeSoon(this);
}

void UPowerPowerSource::onDevicesChanged()
{
    // Only marks the cache stale. The re-enumeration waits for the next descriptions() call.
    m_enumerated = false;
    notifyChangeSoon(this);
}

QList<QVariantMap> UPowerPowerSource::descriptions()
{
    if (!m_enumerated)
        enumerate();

    bool hasAdapter = false;
    bool adapterOnline = false;
    // First pass: one online line-power device that powers the system makes every battery report
    // AC power.
    for (const QString &path : std::as_const(m_devices)) {
        const QVariantMap &device = m_properties[path];
        if (device.value(QStringLiteral("Type")).toUInt() == typeLinePower && powersTheSystem(device)) {
            hasAdapter = true;
            adapterOnline = adapterOnline || device.value(QStringLiteral("Online")).toBool();
        }
    }

    QList<QVariantMap> result;
    for (const QString &path : std::as_const(m_devices)) {
        const QVariantMap &device = m_properties[path];
        if (device.value(QStringLiteral("Type")).toUInt() != typeBattery || !powersTheSystem(device)
            || !device.value(QStringLiteral("IsPresent")).toBool())
            continue;
        const uint state = device.value(QStringLiteral("State")).toUInt();
        // Clamped to 0–100, then scaled below, e.g. 57.3 % becomes 5730 out of 10000.
        const double percentage = std::clamp(device.value(QStringLiteral("Percentage")).toDouble(), 0.0, 100.0);
        const bool pluggedIn
            = hasAdapter ? adapterOnline : (state == stateCharging || state == stateFullyCharged || state == statePendingCharge);
        result.append(QVariantMap {
            {typeKey, internalBattery},
            {currentCapacityKey, qint64(std::llround(percentage * double(capacityScale) / 100.0))},
            {maxCapacityKey, capacityScale},
            {powerSourceStateKey, pluggedIn ? acPower : batteryPower},
            {isChargingKey, state == stateCharging},
        });
    }
    return result;
}
