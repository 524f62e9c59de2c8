#pragma once

#include "base/UeventMonitor.h"
#include "hud/HUDBackends.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The built-in display's backlight from the kernel's backlight class
// (/sys/class/backlight): firmware over platform over raw. Read there; set
// in the file when it is writable, otherwise through logind's
// Session.SetBrightness on the caller's session. Changes made elsewhere
// (a hotkey handled by the firmware, another program) arrive as the kernel's
// backlight uevents.
class SysfsBacklight final : public QObject, public DisplayBrightness
{
    Q_OBJECT

public:
    enum class Watch { uevents, none };
    // logind answers at once; a session bus that hangs is not waited on for longer.
    static constexpr int setTimeoutMs = 2000;

    explicit SysfsBacklight(const QDBusConnection &systemBus, const QString &root = defaultRoot(), Watch watch = Watch::uevents,
        QObject *parent = nullptr);
    ~SysfsBacklight() override;

    static QString defaultRoot();

    bool isAvailable() const override;
    std::optional<float> brightness() const override;
    void setBrightness(float brightness) override;

    // The device in use ("intel_backlight"), empty when there is none.
    QString deviceName() const { return m_device; }
    bool isWatchingUevents() const { return m_monitor != nullptr; }

private:
    void choose();
    std::optional<qint64> readRaw() const;
    void writeFile(qint64 raw);
    bool startUeventMonitor();
    void handleUevents(const QStringList &devices);

    QDBusConnection m_bus;
    QString m_root;
    QString m_device;
    qint64 m_max = 0;
    std::optional<qint64> m_lastWritten;
    bool m_logindRefused = false;
    std::unique_ptr<UeventMonitor> m_monitor;
};
