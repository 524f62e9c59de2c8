// The battery manager over fake power-supply trees and fake descriptions, on
// the manual scheduler.
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "power/BatteryManager.h"
#include "power/PowerSource.h"
#include "power/SysfsPowerSource.h"
#include "support/FakeFeedback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {
// A /sys/class/power_supply look-alike in a temporary folder.
class FakeSysfs
{
public:
    // Each instance owns a new temporary folder, removed again when the instance is destroyed.
    FakeSysfs() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }

    // Creates the device folder if needed and writes one file per attribute, truncating any
    // earlier file so a second call replaces values; each value is converted to Latin-1 and ends
    // in a newline, as sysfs attribute files do.
    void write(const QString &device, const std::map<QString, QString> &attributes)
    {
        QDir(m_dir.path()).mkpath(device);
        for (const auto &[name, value] : attributes) {
            QFile file(m_dir.filePath(device + QStringLiteral("/") + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(value.toLatin1() + "\n");
        }
    }
    // A laptop: BAT0 with a capacity file and the mains adapter AC.
    void laptop(int capacity, bool online)
    {
        // present is 1 so the battery is described, and status follows the adapter: Charging when
        // online, Discharging otherwise.
        write(QStringLiteral("BAT0"),
            {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("present"), QStringLiteral("1")},
                {QStringLiteral("capacity"), QString::number(capacity)},
                {QStringLiteral("status"), online ? QStringLiteral("Charging") : QStringLiteral("Discharging")}});
        write(QStringLiteral("AC"),
            {{QStringLiteral("type"), QStringLiteral("Mains")},
                {QStringLiteral("online"), online ? QStringLiteral("1") : QStringLiteral("0")}});
    }

private:
    QTemporaryDir m_dir;
};

struct BatteryFixture {
    MemoryDefaults defaults;
    // Members are built in declaration order, so defaults exists before settings uses it and clock
    // before the scheduler that reads it.
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    FakeSysfs sysfs;
    // A borrowed pointer to the source whose ownership moves into battery; it stays valid while
    // battery lives and lets change() fire its onChange.
    SysfsPowerSource *source = nullptr;
    // Declared last so it is destroyed first, before the settings, scheduler, feedback and folder
    // it was given.
    std::unique_ptr<BatteryManager> battery;

    BatteryFixture(int level, bool online, int target = 80, bool alert = true)
    {
        // Settings are set and the folder filled before the manager exists, so the reading taken
        // by start() already uses this target and alert.
        settings.setFullChargeTarget(target);
        settings.setFullChargeAlert(alert);
        sysfs.laptop(level, online);
        // The poll watch keeps the source on the manual scheduler instead of a uevent monitor, so
        // nothing happens between scheduler.advance calls.
        auto owned = std::make_unique<SysfsPowerSource>(scheduler, sysfs.root(), SysfsPowerSource::Watch::poll);
        source = owned.get();
        battery = std::make_unique<BatteryManager>(&settings, scheduler, feedback, std::move(owned));
        battery->start();
    }
    // The system reports a change (a uevent, a UPower signal).
    void change(int level, bool online)
    {
        // Rewrites the files and calls onChange directly, so the manager rereads at once without
        // waiting for the 30-second poll.
        sysfs.laptop(level, online);
        source->onChange();
    }
};

// The state checked after a step; sounds is the total played since the fixture was built, not the
// number added by that step.
struct Expect {
    bool charging;
    bool charged;
    int sounds;
};

// what labels the step in failure traces; act changes the fixture before expect is checked.
struct Step {
    const char *what;
    std::function<void(BatteryFixture &)> act;
    Expect expect;
};

// level and online give the state at launch; target and alert become the fullChargeTarget and
// fullChargeAlert settings.
struct Scenario {
    const char *name;
    int level;
    bool online;
    int target;
    bool alert;
    std::vector<Step> steps;
};

// Captures by value, since the returned action runs after this call has returned.
auto change(int level, bool online)
{
    return [=](BatteryFixture &f) { f.change(level, online); };
}
// Advances the manual scheduler so that timers due within that span run.
auto wait(double seconds)
{
    return [=](BatteryFixture &f) { f.scheduler.advance(seconds); };
}
} // namespace

TEST(BatteryManager, ActivitiesFollowPlugInAndTargetCrossings)
{
    // Rules the table pins: plugging in shows the charging activity for 3 s, and unplugging and
    // replugging restarts that period; rising from below the target to it or above, while plugged
    // in with the alert on, shows the charged activity for 6 s and plays one sound. A target of 40
    // counts as 50 and 120 as 100. In the first row 81 stays above 80, so it is no crossing, while
    // a dip to 79 and back is a new crossing that plays again and restarts the 6 s.
    const std::vector<Scenario> scenarios = {
        {"plug in at 79 with target 80, then reach 80", 79, false, 80, true,
            {{"plug in", change(79, true), {true, false, 0}}, {"3 s later", wait(3.0), {false, false, 0}},
                {"reach 80", change(80, true), {false, true, 1}}, {"5.9 s later", wait(5.9), {false, true, 1}},
                {"6 s later", wait(0.1), {false, false, 1}}, {"81 is no new crossing", change(81, true), {false, false, 1}}}},
        {"plug in at 85 with target 80", 85, false, 80, true,
            {{"plug in", change(85, true), {true, false, 0}}, {"3 s later", wait(3.0), {false, false, 0}}}},
        {"target stored as 40 counts as 50", 39, true, 40, true,
            {{"40", change(40, true), {false, false, 0}}, {"49", change(49, true), {false, false, 0}},
                {"50", change(50, true), {false, true, 1}}}},
        {"target stored as 120 counts as 100", 99, true, 120, true, {{"100", change(100, true), {false, true, 1}}}},
        {"crossing the target within 3 s of plugging in shows both", 79, false, 80, true,
            {{"plug in", change(79, true), {true, false, 0}}, {"reach 80", change(80, true), {true, true, 1}}}},
        {"unplug and replug within 3 s restarts the period", 50, false, 80, true,
            {{"plug in", change(50, true), {true, false, 0}}, {"2 s later", wait(2.0), {true, false, 0}},
                {"unplug", change(50, false), {true, false, 0}}, {"replug", change(50, true), {true, false, 0}},
                {"2.9 s after the replug", wait(2.9), {true, false, 0}}, {"3 s after the replug", wait(0.1), {false, false, 0}}}},
        {"a notice without change raises nothing", 79, true, 80, true, {{"same state", change(79, true), {false, false, 0}}}},
        {"crossing while unplugged raises nothing", 79, false, 80, true,
            {{"reach 80 on battery", change(80, false), {false, false, 0}}}},
        {"with the alert off the target raises nothing", 79, true, 80, false,
            {{"reach 80", change(80, true), {false, false, 0}}}},
        {"a dip below the target and back fires again", 80, true, 80, true,
            {{"dip", change(79, true), {false, false, 0}}, {"back", change(80, true), {false, true, 1}},
                {"dip again", change(79, true), {false, true, 1}}, {"back again", change(80, true), {false, true, 2}},
                {"6 s after the second", wait(6.0), {false, false, 2}}}},
    };

    for (const Scenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new fixture per scenario, so timers, sounds and settings from one row cannot reach the
        // next.
        BatteryFixture f(scenario.level, scenario.online, scenario.target, scenario.alert);
        // The launch reading is silent: an adapter connected before launch raises nothing.
        EXPECT_TRUE(f.battery->hasBattery());
        EXPECT_EQ(f.battery->level(), scenario.level);
        EXPECT_EQ(f.battery->isPluggedIn(), scenario.online);
        EXPECT_FALSE(f.battery->isShowingChargingActivity());
        EXPECT_FALSE(f.battery->isShowingChargedActivity());
        for (const Step &step : scenario.steps) {
            SCOPED_TRACE(step.what);
            step.act(f);
            EXPECT_EQ(f.battery->isShowingChargingActivity(), step.expect.charging);
            EXPECT_EQ(f.battery->isShowingChargedActivity(), step.expect.charged);
            EXPECT_EQ(f.feedback.sounds.size(), step.expect.sounds);
            // Every sound played by the battery manager in these scenarios is Purr.
            for (const QString &sound : f.feedback.sounds)
                EXPECT_EQ(sound, QStringLiteral("Purr"));
        }
    }
}

TEST(BatteryManager, NoticeWithoutChangeNotifiesNobody)
{
    BatteryFixture f(60, false);
    QSignalSpy level(f.battery.get(), &BatteryManager::levelChanged);
    QSignalSpy plugged(f.battery.get(), &BatteryManager::isPluggedInChanged);
    QSignalSpy charging(f.battery.get(), &BatteryManager::isChargingChanged);
    // Level, adapter and status are the same as at launch, so no property signal fires.
    f.change(60, false);
    EXPECT_EQ(level.count() + plugged.count() + charging.count(), 0);
    // One notice changing all three at once emits each signal exactly once.
    f.change(61, true);
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(plugged.count(), 1);
    EXPECT_EQ(charging.count(), 1);
    EXPECT_EQ(f.battery->stateJson().value(QStringLiteral("level")).toInt(), 61);
    // Plugging in shows the charging activity straight away, and stateJson reports it together
    // with the level.
    EXPECT_TRUE(f.battery->stateJson().value(QStringLiteral("isShowingChargingActivity")).toBool());
}

namespace {
// Hands the manager exactly the descriptions a test wants.
class FakePowerSource final : public PowerSource
{
public:
    // Returns the list as it is at the moment of the call, so a test can change list between
    // notices.
    QList<QVariantMap> descriptions() override { return list; }
    QList<QVariantMap> list;
};

// Sets the type to internal battery over whatever the given fields hold, leaving the other fields
// as given.
QVariantMap internalBattery(QVariantMap more)
{
    more.insert(PowerSource::typeKey, PowerSource::internalBattery);
    return more;
}
} // namespace

TEST(BatteryManager, ReadsTheDescriptionByTheRules)
{
    struct Case {
        const char *name;
        QList<QVariantMap> descriptions;
        bool hasBattery;
        int level;
        bool pluggedIn;
        bool charging;
    };
    // A source of another type that has a capacity; the cases show it is skipped rather than read
    // as the battery.
    const QVariantMap ups {{PowerSource::typeKey, QStringLiteral("UPS")}, {PowerSource::currentCapacityKey, 10}};
    // Level is current as a percentage of max, truncated: 999 of 1000 gives 99, 5000 of 10000
    // gives 50. A max of 0 is taken as 1, so 1 of 0 gives 100; a missing max is 100 and a missing
    // current 0. Fields of the wrong type are ignored: the string 80 gives level 0, a state of 1
    // is not AC power and the string true is not charging. The first internal battery wins; with
    // none, hasBattery is false and level stays 100.
    const std::vector<Case> cases = {
        {"57 of 100", {internalBattery({{PowerSource::currentCapacityKey, 57}, {PowerSource::maxCapacityKey, 100}})}, true, 57,
            false, false},
        {"999 of 1000 truncates",
            {internalBattery({{PowerSource::currentCapacityKey, 999}, {PowerSource::maxCapacityKey, 1000}})}, true, 99, false,
            false},
        {"max 0 counts as 1", {internalBattery({{PowerSource::currentCapacityKey, 1}, {PowerSource::maxCapacityKey, 0}})}, true,
            100, false, false},
        {"missing max counts as 100", {internalBattery({{PowerSource::currentCapacityKey, 42}})}, true, 42, false, false},
        {"missing current counts as 0", {internalBattery({})}, true, 0, false, false},
        {"fields of the wrong type fall back",
            {internalBattery({{PowerSource::currentCapacityKey, QStringLiteral("80")}, {PowerSource::powerSourceStateKey, 1},
                {PowerSource::isChargingKey, QStringLiteral("true")}})},
            true, 0, false, false},
        {"AC power and charging",
            {internalBattery({{PowerSource::currentCapacityKey, qint64(5000)}, {PowerSource::maxCapacityKey, qint64(10000)},
                {PowerSource::powerSourceStateKey, PowerSource::acPower}, {PowerSource::isChargingKey, true}})},
            true, 50, true, true},
        {"other sources are skipped; the first battery counts",
            {ups, internalBattery({{PowerSource::currentCapacityKey, 30}}),
                internalBattery({{PowerSource::currentCapacityKey, 90}})},
            true, 30, false, false},
        {"a desktop keeps every default", {ups}, false, 100, false, false},
        {"nothing readable keeps every default", {}, false, 100, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaults defaults;
        AppSettings settings(defaults);
        ManualClock clock;
        ManualScheduler scheduler(clock);
        FakeFeedback feedback;
        auto source = std::make_unique<FakePowerSource>();
        source->list = c.descriptions;
        BatteryManager battery(&settings, scheduler, feedback, std::move(source));
        // start() takes the one reading this case checks.
        battery.start();
        EXPECT_EQ(battery.hasBattery(), c.hasBattery);
        EXPECT_EQ(battery.level(), c.level);
        EXPECT_EQ(battery.isPluggedIn(), c.pluggedIn);
        EXPECT_EQ(battery.isCharging(), c.charging);
    }
}

TEST(BatteryManager, HasBatteryNeverReturnsToFalse)
{
    MemoryDefaults defaults;
    AppSettings settings(defaults);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FakeFeedback feedback;
    auto owned = std::make_unique<FakePowerSource>();
    FakePowerSource *source = owned.get();
    source->list = {internalBattery({{PowerSource::currentCapacityKey, 70}})};
    BatteryManager battery(&settings, scheduler, feedback, std::move(owned));
    battery.start();
    // Emptying the list and sending a notice leaves hasBattery true and the last level, 70, in
    // place.
    source->list.clear();
    source->onChange();
    EXPECT_TRUE(battery.hasBattery());
    EXPECT_EQ(battery.level(), 70);
}

TEST(SysfsPowerSource, DescribesTheKernelsLayouts)
{
    using Attributes = std::map<QString, QString>;
    const Attributes mainsOff {
        {QStringLiteral("type"), QStringLiteral("Mains")}, {QStringLiteral("online"), QStringLiteral("0")}};
    const Attributes mainsOn {{QStringLiteral("type"), QStringLiteral("Mains")}, {QStringLiteral("online"), QStringLiteral("1")}};
    struct Expected {
        qint64 current;
        qint64 max;
        bool pluggedIn;
        bool charging;
    };
    struct Case {
        const char *name;
        std::map<QString, Attributes> devices;
        std::optional<Expected> battery;
    };
    // Capacity is a percentage over a max of 100; energy_now and energy_full, or charge_now and
    // charge_full, pass through raw, with a reading above full clamped to full (4700000 becomes
    // 4500000). Any online adapter, Mains or USB, means plugged in, and without an adapter folder
    // a Charging status decides; Full and Not charging are not charging. A battery with scope
    // Device or present 0 is not described, so a folder holding only those, or an empty folder,
    // gives no description.
    const std::vector<Case> cases = {
        {"capacity in percent",
            {{QStringLiteral("BAT0"),
                 {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("capacity"), QStringLiteral("42")},
                     {QStringLiteral("status"), QStringLiteral("Discharging")}}},
                {QStringLiteral("AC"), mainsOff}},
            Expected {42, 100, false, false}},
        {"energy in µWh, charging on mains",
            {{QStringLiteral("BAT1"),
                 {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("energy_now"), QStringLiteral("21000000")},
                     {QStringLiteral("energy_full"), QStringLiteral("50000000")},
                     {QStringLiteral("status"), QStringLiteral("Charging")}}},
                {QStringLiteral("ADP1"), mainsOn}},
            Expected {21000000, 50000000, true, true}},
        {"charge in µAh, more than full is full",
            {{QStringLiteral("BAT0"),
                 {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("charge_now"), QStringLiteral("4700000")},
                     {QStringLiteral("charge_full"), QStringLiteral("4500000")},
                     {QStringLiteral("status"), QStringLiteral("Full")}}},
                {QStringLiteral("AC"), mainsOn}},
            Expected {4500000, 4500000, true, false}},
        {"a USB-C adapter counts as plugged in",
            {{QStringLiteral("BAT0"),
                 {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("capacity"), QStringLiteral("90")},
                     {QStringLiteral("status"), QStringLiteral("Not charging")}}},
                {QStringLiteral("AC"), mainsOff},
                {QStringLiteral("ucsi-source-psy-USBC000:001"),
                    {{QStringLiteral("type"), QStringLiteral("USB")}, {QStringLiteral("online"), QStringLiteral("1")}}}},
            Expected {90, 100, true, false}},
        {"no adapter: the battery's status decides",
            {{QStringLiteral("BAT0"),
                {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("capacity"), QStringLiteral("60")},
                    {QStringLiteral("status"), QStringLiteral("Charging")}}}},
            Expected {60, 100, true, true}},
        {"a mouse battery and an absent battery are no internal battery",
            {{QStringLiteral("hidpp_battery_0"),
                 {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("scope"), QStringLiteral("Device")},
                     {QStringLiteral("capacity"), QStringLiteral("15")}}},
                {QStringLiteral("BAT0"),
                    {{QStringLiteral("type"), QStringLiteral("Battery")}, {QStringLiteral("present"), QStringLiteral("0")}}},
                {QStringLiteral("AC"), mainsOn}},
            std::nullopt},
        {"an empty folder is a desktop", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        for (const auto &[name, attributes] : c.devices)
            sysfs.write(name, attributes);
        ManualClock clock;
        ManualScheduler scheduler(clock);
        // Each case gets its own folder and a polling source, so no uevent monitor is opened.
        SysfsPowerSource source(scheduler, sysfs.root(), SysfsPowerSource::Watch::poll);
        const QList<QVariantMap> descriptions = source.descriptions();
        if (!c.battery) {
            EXPECT_TRUE(descriptions.isEmpty());
            continue;
        }
        ASSERT_EQ(descriptions.size(), 1);
        const QVariantMap &d = descriptions.first();
        EXPECT_EQ(d.value(PowerSource::typeKey).toString(), PowerSource::internalBattery);
        EXPECT_EQ(d.value(PowerSource::currentCapacityKey).toLongLong(), c.battery->current);
        EXPECT_EQ(d.value(PowerSource::maxCapacityKey).toLongLong(), c.battery->max);
        // Plugged in is carried as the power source state being AC power.
        EXPECT_EQ(d.value(PowerSource::powerSourceStateKey).toString() == PowerSource::acPower, c.battery->pluggedIn);
        EXPECT_EQ(d.value(PowerSource::isChargingKey).toBool(), c.battery->charging);
    }
}

TEST(SysfsPowerSource, WithoutUeventsItPollsEveryThirtySeconds)
{
    FakeSysfs sysfs;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    SysfsPowerSource source(scheduler, sysfs.root(), SysfsPowerSource::Watch::poll);
    int notices = 0;
    // No manager here: the test assigns onChange itself to count the notices.
    source.onChange = [&] { ++notices; };
    // Polls fall due 30 s after construction and every 30 s after: none at 29.9, one at 30, then
    // two more by 90.
    scheduler.advance(29.9);
    EXPECT_EQ(notices, 0);
    scheduler.advance(0.1);
    EXPECT_EQ(notices, 1);
    scheduler.advance(60);
    EXPECT_EQ(notices, 3);
}

TEST(SysfsPowerSource, OnTheSystemFolderUeventsReplaceThePoll)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // Built without a folder or watch mode, the source uses the system folder; the result depends
    // on the host, since the test asserts a uevent monitor can be opened there.
    SysfsPowerSource source(scheduler);
    ASSERT_TRUE(source.isWatchingUevents()) << "no power-supply uevent monitor could be opened";
    // With uevents watched, no poll is left pending on the scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}
