/*
 * Reads power-source descriptions as loosely typed key/value maps, picks the internal battery, and
 * turns it into the level, charging and adapter properties plus two timed activity flags. start()
 * takes a silent first reading, then hooks the source's change callback so that every later
 * update() may announce changes. The setters notify only on real change. The activity flags are
 * lowered by scheduler tasks, and a repeat cancels its task and replaces it.
 */
#include "power/BatteryManager.h"

#include "app/AppSettings.h"
#include "base/Feedback.h"
#include "power/PowerSource.h"

#include <QPointer>

#include <algorithm>
#include <optional>

namespace {
// A description's value, only when it has the expected type.
std::optional<qint64> integerValue(const QVariantMap &description, const QString &key)
{
    const QVariant value = description.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

QString stringValue(const QVariantMap &description, const QString &key)
{
    const QVariant value = description.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool boolValue(const QVariantMap &description, const QString &key)
{
    const QVariant value = description.value(key);
    // Only a genuine Bool true counts; a missing key, the string "true" or the integer 1 all read
    // as false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}
} // namespace

BatteryManager::BatteryManager(
    AppSettings *settings, Scheduler &scheduler, Feedback &feedback, std::unique_ptr<PowerSource> source, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_feedback(feedback)
    , m_source(source ? std::move(source) : std::make_unique<NoPowerSource>())
{
}

BatteryManager::~BatteryManager()
{
    // Drops the callback before m_source is destroyed with the other members, so the source holds
    // no closure into a manager being torn down.
    m_source->onChange = {};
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
    // Reading before the callback is installed keeps the first reading silent, so an adapter
    // already connected raises no activity.
    update(false);
    QPointer<BatteryManager> self(this);
    m_source->onChange = [self] {
        if (self)
            self->update(true);
    };
}

void BatteryManager::update(bool announceChanges)
{
    const QList<QVariantMap> descriptions = m_source->descriptions();
    const auto battery = std::find_if(descriptions.cbegin(), descriptions.cend(), [](const QVariantMap &description) {
        return stringValue(description, PowerSource::typeKey) == PowerSource::internalBattery;
    });
    // Once a battery has been seen, a later reading without one also returns here, so hasBattery
    // and the last values stay as they were.
    if (battery == descriptions.cend())
        return; // a desktop keeps every default

    // A missing capacity reads as 0 percent. A missing max reads as 100, so current is then taken
    // directly as a percentage.
    const qint64 current = integerValue(*battery, PowerSource::currentCapacityKey).value_or(0);
    // Held to at least 1 so the division below is never by zero: max 0 with current 40 gives
    // 40*100/1 = 4000, clamped to 100.
    const qint64 max = std::max<qint64>(integerValue(*battery, PowerSource::maxCapacityKey).value_or(100), 1);
    const bool pluggedIn = stringValue(*battery, PowerSource::powerSourceStateKey) == PowerSource::acPower;
    const bool charging = boolValue(*battery, PowerSource::isChargingKey);

    setHasBattery(true);

    // Taken before setLevel, so the target check below compares the previous reading with the new
    // one.
    const int oldLevel = m_level;
    // Whole-number arithmetic truncates toward zero exactly (57 of 100 is 57,
    // 999 of 1000 is 99); a floating-point quotient can land just below.
    setLevel(int(std::clamp<qint64>(current * 100 / max, 0, 100)));
    setIsCharging(charging);
    // Checked before setIsPluggedIn, while m_isPluggedIn still holds the previous reading: false
    // then true raises the activity, true then true does not.
    if (announceChanges && pluggedIn && !m_isPluggedIn)
        showChargingActivity();
    setIsPluggedIn(pluggedIn);
    // The silent first reading stops here, so a level already at the target at launch plays no
    // sound.
    if (!announceChanges)
        return;

    // A stored target outside 50–100 is pulled in: 40 acts as 50, 120 as 100.
    const int target = std::clamp(m_settings->fullChargeTarget(), 50, 100);
    // Only an upward crossing counts. With a target of 80, a reading of 79 then 80 raises the
    // activity, 80 then 81 does not, and no crossing while unplugged does.
    if (m_settings->fullChargeAlert() && pluggedIn && oldLevel < target && m_level >= target)
        showChargedActivity();
}

void BatteryManager::showChargingActivity()
{
    // Cancelling the earlier task first keeps it from lowering the flag early; the new task runs a
    // full period from now.
    m_activityTask.cancel();
    setIsShowingChargingActivity(true);
    QPointer<BatteryManager> self(this);
    m_activityTask = m_scheduler.after(chargingActivityDuration, [self] {
        if (self)
            self->setIsShowingChargingActivity(false);
    });
}

void BatteryManager::showChargedActivity()
{
    m_feedback.playSound(QStringLiteral("Purr"));
    m_chargedTask.cancel();
    setIsShowingChargedActivity(true);
    QPointer<BatteryManager> self(this);
    m_chargedTask = m_scheduler.after(chargedActivityDuration, [self] {
        if (self)
            self->setIsShowingChargedActivity(false);
    });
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
