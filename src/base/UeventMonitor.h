#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

// Kernel uevents of one device subsystem ("power_supply", "backlight"), read
// from udev's netlink socket as they arrive: no polling.
class UeventMonitor : public QObject
{
    Q_OBJECT

public:
    // Null when no monitor can be opened (no netlink socket in a sandbox,
    // for example).
    static std::unique_ptr<UeventMonitor> open(const char *subsystem, QObject *parent = nullptr);
    ~UeventMonitor() override;

Q_SIGNALS:
    // One batch of events arrived, about these devices (their sysfs names).
    void changed(const QStringList &devices);

private:
    struct Handles;
    explicit UeventMonitor(std::unique_ptr<Handles> handles, QObject *parent);
    void drain();

    std::unique_ptr<Handles> m_handles;
};
