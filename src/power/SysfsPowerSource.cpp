/*
 * Reads batteries and adapters from the kernel's power-supply folder on each descriptions() call
 * and keeps no device state between calls. The constructor chooses how changes are noticed. Uevent
 * notices are coalesced through notifyChangeSoon, while the fallback timer calls notifyChange on
 * every tick whether or not anything changed. descriptions() first scans every device to learn
 * whether any adapter is online, then builds one map per present battery, so all batteries carry
 * the same plugged-in answer.
 */
#include "power/SysfsPowerSource.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>


#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcSysfsPower, "halvio.power.sysfs", QtWarningMsg)

namespace {
// An empty string stands for a missing or unreadable attribute. Callers compare against it like
// any other value.
QString readAttribute(const QDir &device, const QString &name)
{
    QFile file(device.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Attributes are one short line; a value of 4 KiB is already nonsense.
    return QString::fromLatin1(file.read(4096)).trimmed();
}

// Empty, missing or non-numeric text gives nullopt, so callers can tell an absent value from a
// real 0.
std::optional<qint64> readNumber(const QDir &device, const QString &name)
{
    bool ok = false;
    const qint64 value = readAttribute(device, name).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Peripheral batteries (mice, keyboards) say scope=Device; they never power the computer.
bool powersTheSystem(const QDir &device)
{
    // A missing scope reads as empty and so counts as powering the system. The match ignores case.
    return readAttribute(device, QStringLiteral("scope")).compare(QStringLiteral("Device"), Qt::CaseInsensitive) != 0;
}
} // namespace

SysfsPowerSource::SysfsPowerSource(Scheduler &scheduler, const QString &root, Watch watch, QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_scheduler(scheduler)
{
    // Polling is set up only when uevents were not asked for or no monitor could be opened.
    if (watch == Watch::uevents && startUeventMonitor())
        return;
    QPointer<SysfsPowerSource> self(this);
    // The QPointer turns a tick that comes after this object is gone into a no-op.
    m_poll = m_scheduler.every(pollInterval, [self] {
        if (self)
            self->notifyChange();
    });
}

SysfsPowerSource::~SysfsPowerSource() = default;

QString SysfsPowerSource::defaultRoot()
{
    return QStringLiteral("/sys/class/power_supply");
}

bool SysfsPowerSource::isWatchingUevents() const
{
    return m_monitor != nullptr;
}

bool SysfsPowerSource::startUeventMonitor()
{
    m_monitor = UeventMonitor::open("power_supply");
    if (!m_monitor) {
        qCDebug(lcSysfsPower) << "no uevent monitor; polling every" << pollInterval << "s";
        return false;
    }
    // A burst of uevents becomes one onChange call on a later turn of this object's event loop.
    connect(m_monitor.get(), &UeventMonitor::changed, this, [this] { notifyChangeSoon(this); });
    return true;
}

QList<QVariantMap> SysfsPowerSource::descriptions()
{
    const QDir root(m_root);
    // Sorted by name, so batteries come out in a stable order, e.g. BAT0 before BAT1.
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);

    bool hasAdapter = false;
    bool adapterOnline = false;
    QList<QDir> batteries;
    for (const QString &name : names) {
        const QDir device(root.filePath(name));
        if (!powersTheSystem(device))
            continue;
        const QString type = readAttribute(device, QStringLiteral("type"));
        if (type == QStringLiteral("Battery")) {
            // Only an explicit 0 excludes a battery. A missing present file reads as empty and
            // keeps it.
            if (readAttribute(device, QStringLiteral("present")) != QStringLiteral("0"))
                batteries.append(device);
        } else if (QFile::exists(device.filePath(QStringLiteral("online")))) {
            // Mains, USB, USB-C ... anything with an online switch feeds the computer.
            hasAdapter = true;
            // One online adapter is enough. An unreadable online value counts as offline.
            adapterOnline = adapterOnline || readNumber(device, QStringLiteral("online")).value_or(0) != 0;
        }
    }

    QList<QVariantMap> result;
    for (const QDir &battery : batteries) {
        QVariantMap description;
        description.insert(typeKey, internalBattery);

        const QString status = readAttribute(battery, QStringLiteral("status"));
        std::optional<qint64> now;
        std::optional<qint64> full;
        // capacity is already a percentage, e.g. 105 clamps to 100 over a full of 100.
        if (const auto capacity = readNumber(battery, QStringLiteral("capacity"))) {
            now = std::clamp<qint64>(*capacity, 0, 100);
            full = 100;
        } else {
            // energy is tried before charge. A unit is used only when both its _now and _full
            // read, so energy_now without energy_full falls through to charge.
            for (const QString &unit : {QStringLiteral("energy"), QStringLiteral("charge")}) {
                now = readNumber(battery, unit + QStringLiteral("_now"));
                full = readNumber(battery, unit + QStringLiteral("_full"));
                if (now && full)
                    break;
            }
            // Worn cells can report more than their last full charge.
            if (now && full)
                now = std::clamp<qint64>(*now, 0, *full);
        }
        // A battery with no complete pair of readings still appears, just without the two capacity
        // keys.
        if (now && full) {
            description.insert(currentCapacityKey, *now);
            description.insert(maxCapacityKey, *full);
        }

        // Without an adapter to ask, the battery's own status tells whether it is fed.
        const bool pluggedIn = hasAdapter ? adapterOnline
                                          : (status == QStringLiteral("Charging") || status == QStringLiteral("Full")
                                              || status == QStringLiteral("Not charging"));
        description.insert(powerSourceStateKey, pluggedIn ? acPower : batteryPower);
        // Only Charging counts as charging. Full and Not charging are plugged in but not charging.
        description.insert(isChargingKey, status == QStringLiteral("Charging"));
        result.append(description);
    }
    return result;
}
