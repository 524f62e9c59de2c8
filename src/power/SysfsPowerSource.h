#pragma once

#include "base/Scheduler.h"
#include "base/UeventMonitor.h"
#include "power/PowerSource.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

// Batteries and adapters of the kernel's power-supply class
// (/sys/class/power_supply). Changes arrive as the kernel's power-supply
// uevents; where no uevent monitor can be had, the folder is read again every
// pollInterval seconds.
class SysfsPowerSource final : public QObject, public PowerSource
{
    Q_OBJECT

public:
    enum class Watch {
        uevents, // follow power-supply uevents, falling back to polling
        poll, // poll only (a folder other than the system's has no uevents)
    };
    static constexpr double pollInterval = 30.0;

    explicit SysfsPowerSource(
        Scheduler &scheduler, const QString &root = defaultRoot(), Watch watch = Watch::uevents, QObject *parent = nullptr);
    ~SysfsPowerSource() override;

    static QString defaultRoot();

    QList<QVariantMap> descriptions() override;
    // True while changes come from a uevent monitor rather than the poll.
    bool isWatchingUevents() const;

private:
    bool startUeventMonitor();

    QString m_root;
    Scheduler &m_scheduler;
    std::unique_ptr<UeventMonitor> m_monitor;
    TaskHandle m_poll;
};
