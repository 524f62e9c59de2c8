#pragma once

#include "base/Scheduler.h"

#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

#include <memory>

class AppSettings;
class Feedback;
class PowerSource;

// Follows the internal battery (level, charging, adapter) and raises the
// short-lived charging activity (3 s after the adapter is connected) and
// charged activity (6 s, with a sound, when the level climbs to the
// full-charge target while plugged in). Main thread only.
class BatteryManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY hasBatteryChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool isCharging READ isCharging NOTIFY isChargingChanged)
    Q_PROPERTY(bool isPluggedIn READ isPluggedIn NOTIFY isPluggedInChanged)
    Q_PROPERTY(bool isShowingChargingActivity READ isShowingChargingActivity NOTIFY isShowingChargingActivityChanged)
    Q_PROPERTY(bool isShowingChargedActivity READ isShowingChargedActivity NOTIFY isShowingChargedActivityChanged)

public:
    static constexpr double chargingActivityDuration = 3.0;
    static constexpr double chargedActivityDuration = 6.0;

    // Without a power source (nullptr) it behaves as on a desktop: no battery.
    BatteryManager(AppSettings *settings, Scheduler &scheduler, Feedback &feedback, std::unique_ptr<PowerSource> source,
        QObject *parent = nullptr);
    ~BatteryManager() override;

    // False until an internal battery has been found, then true for the rest of the run.
    bool hasBattery() const;
    // Charge level in percent.
    int level() const;
    bool isCharging() const;
    // Whether the battery draws from the power adapter.
    bool isPluggedIn() const;
    // Raised for a few seconds after the adapter is connected.
    bool isShowingChargingActivity() const;
    // Raised for a few seconds when the level reaches the full-charge target while plugged in.
    bool isShowingChargedActivity() const;

    // Each stores the value and notifies only when it changed.
    void setHasBattery(bool hasBattery);
    void setLevel(int level);
    void setIsCharging(bool isCharging);
    void setIsPluggedIn(bool isPluggedIn);
    void setIsShowingChargingActivity(bool isShowing);
    void setIsShowingChargedActivity(bool isShowing);

    // Reads the power state once without announcing anything (an adapter
    // connected before launch raises nothing), then follows the source's changes.
    void start();
    // Reads the power sources again; with announceChanges, a new adapter
    // connection or an upward crossing of the target raises its activity.
    void update(bool announceChanges);

    // Raises the charging activity for 3 s; a repeat restarts the period.
    void showChargingActivity();
    // Plays "Purr" and raises the charged activity for 6 s; a repeat restarts the period.
    void showChargedActivity();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void hasBatteryChanged();
    void levelChanged();
    void isChargingChanged();
    void isPluggedInChanged();
    void isShowingChargingActivityChanged();
    void isShowingChargedActivityChanged();

private:
    AppSettings *m_settings;
    Scheduler &m_scheduler;
    Feedback &m_feedback;
    std::unique_ptr<PowerSource> m_source;
    bool m_hasBattery = false;
    int m_level = 100;
    bool m_isCharging = false;
    bool m_isPluggedIn = false;
    bool m_isShowingChargingActivity = false;
    bool m_isShowingChargedActivity = false;
    TaskHandle m_activityTask;
    TaskHandle m_chargedTask;
};
