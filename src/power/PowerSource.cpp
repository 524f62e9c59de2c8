/*
 * Picks the power source for this computer: UPower over the system bus when that service is
 * running or can be activated, otherwise the kernel's sysfs reader, which the scheduler drives.
 */
#include "power/PowerSource.h"

#include "power/SysfsPowerSource.h"
#include "power/UPowerPowerSource.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

std::unique_ptr<PowerSource> makeSystemPowerSource(Scheduler &scheduler)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusConnectionInterface *daemon = bus.interface();
        const auto registered = daemon->isServiceRegistered(UPowerPowerSource::serviceName);
        const auto activatable = daemon->activatableServiceNames();
        // A failed query gives an invalid reply and counts as no. Without a bus connection the
        // sysfs reader is used.
        if ((registered.isValid() && registered.value())
            || (activatable.isValid() && activatable.value().contains(UPowerPowerSource::serviceName)))
            return std::make_unique<UPowerPowerSource>(bus);
    }
    return std::make_unique<SysfsPowerSource>(scheduler);
}
