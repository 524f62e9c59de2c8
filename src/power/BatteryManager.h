#pragma once

#include <QJsonObject>
#include <QObject>

class AppSettings;

// Publishes the internal battery's state and the short-lived charging and charged
// activities. Not wired to the system yet: every property keeps its initial value.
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
    explicit BatteryManager(AppSettings *settings, QObject *parent = nullptr);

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

    // Reads the power state and starts following its changes. Does nothing yet.
    void start();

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
    bool m_hasBattery = false;
    int m_level = 100;
    bool m_isCharging = false;
    bool m_isPluggedIn = false;
    bool m_isShowingChargingActivity = false;
    bool m_isShowingChargedActivity = false;
};
