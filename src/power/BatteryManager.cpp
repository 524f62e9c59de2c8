#include "power/BatteryManager.h"

BatteryManager::BatteryManager(AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

bool BatteryManager::hasBattery() const
{
    return m_hasBattery;
}

int BatteryManager::level() const
{
    return m_level;
}

bool BatteryManager::isCharging() const
{
    return m_isCharging;
}

bool BatteryManager::isPluggedIn() const
{
    return m_isPluggedIn;
}

bool BatteryManager::isShowingChargingActivity() const
{
    return m_isShowingChargingActivity;
}

bool BatteryManager::isShowingChargedActivity() const
{
    return m_isShowingChargedActivity;
}

void BatteryManager::setHasBattery(bool hasBattery)
{
    if (m_hasBattery == hasBattery)
        return;
    m_hasBattery = hasBattery;
    Q_EMIT hasBatteryChanged();
}

void BatteryManager::setLevel(int level)
{
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
}

void BatteryManager::setIsCharging(bool isCharging)
{
    if (m_isCharging == isCharging)
        return;
    m_isCharging = isCharging;
    Q_EMIT isChargingChanged();
}

void BatteryManager::setIsPluggedIn(bool isPluggedIn)
{
    if (m_isPluggedIn == isPluggedIn)
        return;
    m_isPluggedIn = isPluggedIn;
    Q_EMIT isPluggedInChanged();
}

void BatteryManager::setIsShowingChargingActivity(bool isShowing)
{
    if (m_isShowingChargingActivity == isShowing)
        return;
    m_isShowingChargingActivity = isShowing;
    Q_EMIT isShowingChargingActivityChanged();
}

void BatteryManager::setIsShowingChargedActivity(bool isShowing)
{
    if (m_isShowingChargedActivity == isShowing)
        return;
    m_isShowingChargedActivity = isShowing;
    Q_EMIT isShowingChargedActivityChanged();
}

void BatteryManager::start()
{
}

QJsonObject BatteryManager::stateJson() const
{
    return {
        {QStringLiteral("hasBattery"), m_hasBattery},
        {QStringLiteral("level"), m_level},
        {QStringLiteral("isCharging"), m_isCharging},
        {QStringLiteral("isPluggedIn"), m_isPluggedIn},
        {QStringLiteral("isShowingChargingActivity"), m_isShowingChargingActivity},
        {QStringLiteral("isShowingChargedActivity"), m_isShowingChargedActivity},
    };
}
