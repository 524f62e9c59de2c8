/*
 * Opens a udev netlink monitor filtered to one subsystem and turns its readable socket into a Qt
 * signal. open() builds the handles step by step and returns null on any failure, so a monitor it
 * constructs always has a socket notifier. Each time the socket becomes readable, drain() reads
 * every queued device and emits their sysfs names as one batch.
 */
#include "base/UeventMonitor.h"

#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>

struct UeventMonitor::Handles {
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier is reset first, so it stops watching the descriptor before the monitor that
    // owns it is released.
    ~Handles()
    {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

std::unique_ptr<UeventMonitor> UeventMonitor::open(const char *subsystem, QObject *parent)
{
    auto handles = std::make_unique<Handles>();
    handles->context = udev_new();
    if (!handles->context)
        return nullptr;
    // Without a running udevd nothing is rebroadcast on the "udev" group, so
    // listen to the kernel's own messages instead.
    const char *group = QFile::exists(QStringLiteral("/run/udev/control")) ? "udev" : "kernel";
    handles->monitor = udev_monitor_new_from_netlink(handles->context, group);
    // Filters on the subsystem with no devtype. A failure at any step returns null, and the
    // Handles destructor frees whatever was already made.
    if (!handles->monitor || udev_monitor_filter_add_match_subsystem_devtype(handles->monitor, subsystem, nullptr) < 0
        || udev_monitor_enable_receiving(handles->monitor) < 0)
        return nullptr;
    const int fd = udev_monitor_get_fd(handles->monitor);
    if (fd < 0)
        return nullptr;
    // Owned by Handles, with no parent; it watches for reads as soon as it is created.
    handles->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    return std::unique_ptr<UeventMonitor>(new UeventMonitor(std::move(handles), parent));
}

UeventMonitor::UeventMonitor(std::unique_ptr<Handles> handles, QObject *parent)
    : QObject(parent)
    , m_handles(std::move(handles))
{
    connect(m_handles->notifier.get(), &QSocketNotifier::activated, this, &UeventMonitor::drain);
}

UeventMonitor::~UeventMonitor() = default;

void UeventMonitor::drain()
{
    QStringList devices;
    // Reads until receive returns null, so one notification handles every message that was queued.
    while (udev_device *device = udev_monitor_receive_device(m_handles->monitor)) {
        // A device without a sysname is skipped but still unreferenced.
        if (const char *name = udev_device_get_sysname(device))
            devices.append(QString::fromLocal8Bit(name));
        udev_device_unref(device);
    }
    // Emits even when the list is empty, as when none of the devices read had a name.
    Q_EMIT changed(devices);
}
