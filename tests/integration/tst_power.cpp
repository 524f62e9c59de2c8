// The power backends against the real system services on private buses:
// upowerd with umockdev's fake battery and adapter, systemd-logind for the
// sleep inhibitor, and a recording stand-in for the desktop's screen saver.
// Needs root (logind and a system bus); CI runs as root.
#include "agents/AgentMonitor.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "power/BatteryManager.h"
#include "power/KeepAwakeManager.h"
#include "power/LinuxPowerAssertions.h"
#include "power/UPowerPowerSource.h"
#include "support/AgentSessions.h"
#include "support/FakeFeedback.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {
// Makes each PrivateBus's connection name unique, since several buses are up at once;
// KeepAwakeTest holds two.
int connectionCounter = 0;

// A dbus-daemon of our own; the connection to it goes away with it.
class PrivateBus
{
public:
    explicit PrivateBus(const QString &config)
    {
        // stderr is discarded, and --print-address=1 sends the bus address to stdout, where the
        // first line is read. If the daemon does not start or never prints, the constructor
        // returns with no connection, and isUp() reports false.
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !waitUntil([&] { return m_daemon.canReadLine(); }))
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("power-test-%1").arg(++connectionCounter);
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
    }
    ~PrivateBus()
    {
        // The connection is dropped and the named connection disconnected before the daemon is
        // killed and reaped.
        connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    bool isUp() const { return connection && connection->isConnected(); }
    bool waitForName(const QString &name, int ms = 10000) const
    {
        // Polls the bus's registration list for up to `ms` milliseconds, 10 s by default. It needs
        // isUp(), because it dereferences the connection.
        return waitUntil([&] { return connection->interface()->isServiceRegistered(name).value(); }, ms);
    }

    QString address;
    std::unique_ptr<QDBusConnection> connection;

private:
    QProcess m_daemon;
    QString m_name;
};

// Starts a service quietly (a chatty daemon must never block on a full pipe).
std::unique_ptr<QProcess> startQuiet(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    // stdout and stderr go to the null device. If the process fails to start, the failure is
    // recorded, but the process is still returned so the caller's cleanup path stays the same.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted()) << qPrintable(program);
    return process;
}

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    // Sends a terminate signal first and allows 5 s for a clean exit, then kills. The pointer is
    // reset, so a second stop() does nothing.
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished();
    }
    process.reset();
}

QProcessEnvironment busEnvironment(const QString &variable, const QString &address)
{
    // A copy of this process's environment with one bus address variable overridden, so a daemon
    // reaches only the private bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, address);
    return env;
}

QSet<QString> filesUnder(const QString &folder)
{
    QSet<QString> files;
    // Recursively lists every entry, hidden and system ones included, as full paths. A folder that
    // does not exist gives an empty set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

// System daemons keep state in fixed places (logind under /run/systemd,
// upowerd its history under /var/lib/upower); take away what a test added.
void removeAddedFiles(const QString &folder, const QSet<QString> &before)
{
    // Only entries absent from the earlier snapshot are removed. A folder that still holds entries
    // that existed before keeps them, because rmdir fails on a non-empty folder.
    const QSet<QString> now = filesUnder(folder);
    QStringList added(now.cbegin(), now.cend());
    // In descending order "a/b" comes before "a", so each folder's contents are removed before
    // rmdir reaches it. A symlink to a folder is removed as a file, not followed.
    std::sort(added.begin(), added.end(), std::greater<>()); // children before their folders
    for (const QString &path : std::as_const(added)) {
        if (before.contains(path))
            continue;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir().rmdir(path);
        else
            QFile::remove(path);
    }
}

const QString upowerHistory = QStringLiteral("/var/lib/upower");
} // namespace

// --- Battery through upowerd -------------------------------------------------

namespace {
// The battery and adapter sysfs paths. The device file declares them, and setHardware writes
// attributes beneath them.
const QString batteryDevice = QStringLiteral("/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0");
const QString adapterDevice = QStringLiteral("/devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC");

// umockdev's fake sysfs with a battery (BAT0) and the mains adapter (AC).
QString writeDeviceFile(const QString &folder, int level, bool online)
{
    // umockdev's record format: "P:" starts a device path, "E:" gives a udev property and "A:" a
    // sysfs attribute, with a blank line between devices. energy_now is level * 500000 out of
    // energy_full 50000000, so 79 gives 39500000, which is 79 %. status follows `online`. The
    // file's path is returned for umockdev-run -d.
    QFile devices(folder + QStringLiteral("/power.umockdev"));
    EXPECT_TRUE(devices.open(QIODevice::WriteOnly));
    devices.write(QStringLiteral("P: %1\nE: SUBSYSTEM=power_supply\nA: type=Battery\nA: present=1\nA: status=%2\n"
                                 "A: capacity=%3\nA: energy_full=50000000\nA: energy_now=%4\nA: power_now=10000000\n\n"
                                 "P: %5\nE: SUBSYSTEM=power_supply\nA: type=Mains\nA: online=%6\n")
                      .arg(batteryDevice, online ? QStringLiteral("Charging") : QStringLiteral("Discharging"))
                      .arg(level)
                      .arg(level * 500000)
                      .arg(adapterDevice)
                      .arg(online ? 1 : 0)
                      .toUtf8());
    return devices.fileName();
}

// upowerd over a fake battery, on a private system bus.
class FakeUPower
{
public:
    // Snapshots the upowerd history folder at construction and removes what was added there at
    // destruction, after upowerd has stopped. start() must come before setHardware(), because
    // start() sets m_testbed.
    FakeUPower(PrivateBus &bus, const QString &folder)
        : m_bus(bus)
        , m_folder(folder)
        , m_historyBefore(filesUnder(upowerHistory))
    {
    }
    ~FakeUPower()
    {
        stop(m_upowerd);
        removeAddedFiles(upowerHistory, m_historyBefore);
    }

    void start(int level, bool online)
    {
        const QString devices = writeDeviceFile(m_folder, level, online);
        const QString testbedFile = m_folder + QStringLiteral("/testbed");
        // -d lets Refresh() re-read the fake files, as a kernel uevent would make it.
        m_upowerd = startQuiet(QStringLiteral("umockdev-run"),
            {QStringLiteral("-d"), devices, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo \"$UMOCKDEV_DIR\" > \"$0\" && exec /usr/libexec/upowerd -d"), testbedFile},
            busEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address));
        ASSERT_TRUE(m_bus.waitForName(UPowerPowerSource::serviceName)) << "upowerd did not start";
        QFile testbed(testbedFile);
        ASSERT_TRUE(testbed.open(QIODevice::ReadOnly));
        // The testbed root is kept so that write() can reach the sysfs files under <testbed>/sys.
        m_testbed = QString::fromUtf8(testbed.readAll()).trimmed();
        ASSERT_FALSE(m_testbed.isEmpty());
    }

    // Changes the fake hardware and has upowerd read it again.
    void setHardware(int level, bool online)
    {
        // The adapter is written first, then the battery's status, capacity and energy. Refresh on
        // both device objects then makes upowerd read the files again, and the changes reach the
        // app as D-Bus signals.
        write(adapterDevice, QStringLiteral("online"), QString::number(online ? 1 : 0));
        write(batteryDevice, QStringLiteral("status"), online ? QStringLiteral("Charging") : QStringLiteral("Discharging"));
        write(batteryDevice, QStringLiteral("capacity"), QString::number(level));
        write(batteryDevice, QStringLiteral("energy_now"), QString::number(level * 500000));
        refresh(QStringLiteral("/org/freedesktop/UPower/devices/line_power_AC"));
        refresh(QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0"));
    }

private:
    void write(const QString &device, const QString &attribute, const QString &value)
    {
        // Truncates and rewrites one attribute file under the testbed's sysfs, ending it with a
        // newline.
        QFile file(m_testbed + QStringLiteral("/sys") + device + QStringLiteral("/") + attribute);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(file.fileName());
        file.write(value.toUtf8() + "\n");
    }
    void refresh(const QString &path)
    {
        // A blocking Refresh call that must get a reply, or the test fails with the daemon's error
        // message.
        const QDBusMessage reply = m_bus.connection->call(QDBusMessage::createMethodCall(
            UPowerPowerSource::serviceName, path, QStringLiteral("org.freedesktop.UPower.Device"), QStringLiteral("Refresh")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    }

    PrivateBus &m_bus;
    QString m_folder;
    QSet<QString> m_historyBefore;
    std::unique_ptr<QProcess> m_upowerd;
    QString m_testbed;
};

// Members are built in declaration order: the temp folder, then the private system bus, then
// upower, which needs both. They are destroyed in reverse, so upowerd stops before its bus daemon
// is killed.
class UPowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_bus.isUp()) << "no private system bus (needs root and dbus-daemon)";
    }

    std::unique_ptr<BatteryManager> makeBattery()
    {
        // A target of 80 with the alert on, so that going from 79 to 80 counts as a crossing and
        // plays a sound.
        settings.setFullChargeTarget(80);
        settings.setFullChargeAlert(true);
        auto battery = std::make_unique<BatteryManager>(
            &settings, scheduler, feedback, std::make_unique<UPowerPowerSource>(*m_bus.connection));
        battery->start();
        return battery;
    }

    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;

private:
    QTemporaryDir m_dir;
    PrivateBus m_bus {QStringLiteral(HALVIO_SYSTEM_BUS_CONFIG)};

protected:
    FakeUPower upower {m_bus, m_dir.path()};
};
} // namespace

TEST_F(UPowerTest, PlugInAndTargetCrossingArriveThroughUPowerSignals)
{
    upower.start(79, false);
    auto battery = makeBattery();
    EXPECT_TRUE(battery->hasBattery());
    EXPECT_EQ(battery->level(), 79);
    EXPECT_FALSE(battery->isPluggedIn());

    upower.setHardware(79, true);
    ASSERT_TRUE(waitUntil([&] { return battery->isShowingChargingActivity() && battery->isCharging(); }))
        << "the plug-in never arrived";
    EXPECT_TRUE(battery->isPluggedIn());
    EXPECT_FALSE(battery->isShowingChargedActivity());
    // The manual scheduler ends the charging activity exactly after chargingActivityDuration.
    scheduler.advance(BatteryManager::chargingActivityDuration);
    EXPECT_FALSE(battery->isShowingChargingActivity());

    // Level 80 reaches the target: the charged activity shows, one "Purr" sound is played, and the
    // charging activity no longer shows.
    upower.setHardware(80, true);
    ASSERT_TRUE(waitUntil([&] { return battery->isShowingChargedActivity(); })) << "the target crossing never arrived";
    EXPECT_EQ(battery->level(), 80);
    EXPECT_EQ(feedback.sounds, QStringList {QStringLiteral("Purr")});
    EXPECT_FALSE(battery->isShowingChargingActivity());

    upower.setHardware(80, false);
    // The adapter and the battery report in separate signals.
    EXPECT_TRUE(waitUntil([&] { return !battery->isPluggedIn() && !battery->isCharging(); }));
}

TEST_F(UPowerTest, AnAdapterConnectedBeforeLaunchRaisesNothing)
{
    // upowerd already reports the adapter as plugged in before the manager starts, so no charging
    // activity shows. It shows for a plug-in that happens while the manager runs, as the previous
    // test does.
    upower.start(55, true);
    auto battery = makeBattery();
    EXPECT_EQ(battery->level(), 55);
    EXPECT_TRUE(battery->isPluggedIn());
    EXPECT_TRUE(battery->isCharging());
    EXPECT_FALSE(battery->isShowingChargingActivity());
}

// --- Keep-awake through logind and the screen saver -------------------------

namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString runSystemd = QStringLiteral("/run/systemd");

// One entry from logind's ListInhibitors, in the order the reply's structures carry the fields.
// The uid and pid that follow are read and dropped.
struct Inhibitor {
    QString what, who, why, mode;
};

// The real systemd-logind on a private system bus. It keeps inhibitors and
// seats under /run/systemd across restarts (and would bring back stale ones),
// so whatever this run adds there goes when it stops.
class Logind
{
public:
    // Starting is left to the tests, so one test can check behaviour before logind exists.
    explicit Logind(PrivateBus &bus)
        : m_bus(bus)
    {
    }
    ~Logind() { stop(); }

    void start()
    {
        // A logind of ours must never meet the machine's own.
        QFile init(QStringLiteral("/proc/1/comm"));
        // /proc/1/comm names PID 1. Starting fails if it is systemd, so this logind never runs
        // alongside the machine's own.
        ASSERT_TRUE(init.open(QIODevice::ReadOnly));
        ASSERT_NE(init.readAll().trimmed(), QByteArray("systemd"))
            << "systemd runs this machine; refusing to start a second logind";
        ASSERT_TRUE(QFile::exists(QStringLiteral("/lib/systemd/systemd-logind")));
        // Snapshots /run/systemd before logind starts, so stop() can remove only what this run
        // added.
        m_runBefore = filesUnder(runSystemd);
        m_process = startQuiet(QStringLiteral("/lib/systemd/systemd-logind"), {},
            busEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address));
        ASSERT_TRUE(m_bus.waitForName(logindService)) << "systemd-logind did not start";
    }

    void stop()
    {
        // Does nothing when logind was never started, so TearDown can always call it. "::stop"
        // reaches the free function, which this member's name hides.
        if (!m_process)
            return;
        ::stop(m_process);
        removeAddedFiles(runSystemd, m_runBefore);
    }

    // Halvio's entries in logind's list of inhibitors.
    QList<Inhibitor> halviosInhibitors()
    {
        // Reads every inhibitor logind holds and keeps those whose `who` equals
        // LinuxPowerAssertions::who. An error reply is recorded as a failure and gives an empty
        // list.
        const QDBusMessage reply
            = m_bus.connection->call(QDBusMessage::createMethodCall(logindService, QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        QList<Inhibitor> result;
        if (reply.arguments().isEmpty())
            return result;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Inhibitor inhibitor;
            uint uid = 0;
            uint pid = 0;
            list.beginStructure();
            list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
            list.endStructure();
            if (inhibitor.who == LinuxPowerAssertions::who)
                result.append(inhibitor);
        }
        list.endArray();
        return result;
    }

private:
    PrivateBus &m_bus;
    std::unique_ptr<QProcess> m_process;
    QSet<QString> m_runBefore;
};

class KeepAwakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_system.isUp()) << "no private system bus (needs root and dbus-daemon)";
        ASSERT_TRUE(m_session.isUp());

        // The Python screen-saver recorder runs on the private session bus, and it must own its
        // service name before the app is built.
        m_screenSaver = startQuiet(QStringLiteral("/usr/bin/python3"), {QStringLiteral(HALVIO_FAKE_SCREENSAVER)},
            busEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address));
        ASSERT_TRUE(m_session.waitForName(screenSaverService))
            << "the screen saver stand-in did not start (python3-dbus, python3-gi)";

        // Copies of the two connections are captured by value, so the factory does not refer to
        // the PrivateBus members themselves.
        QDBusConnection system = *m_system.connection;
        QDBusConnection session = *m_session.connection;
        AppServices services {defaults, clock, scheduler, feedback, Paths(m_home.path())};
        services.makePowerAssertions = [system, session] { return std::make_unique<LinuxPowerAssertions>(system, session); };
        app = std::make_unique<AppModel>(services);
    }

    void TearDown() override
    {
        // The app goes first, so it releases its inhibitors while the buses, the recorder and
        // logind are still running. Then the recorder and logind are stopped, and logind's added
        // files are removed.
        app.reset();
        stop(m_screenSaver);
        logind.stop();
    }

    void startLogind() { logind.start(); }
    QList<Inhibitor> inhibitors() { return logind.halviosInhibitors(); }

    QStringList screenSaverCalls()
    {
        // Returns the recorder's log of calls. The tests expect entries like "Inhibit
        // <app>|<reason>" and "UnInhibit <cookie>", and an error reply gives an empty list.
        const QDBusMessage reply = m_session.connection->call(QDBusMessage::createMethodCall(screenSaverService,
            QStringLiteral("/ScreenSaver"), QStringLiteral("com.morrowfen.halviotest.Recorder"), QStringLiteral("Calls")));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
    }

    void refuseScreenSaver(uint count)
    {
        // Sends the recorder a count through its Refuse method. The test that passes 1 expects the
        // first Inhibit to be refused and the second to succeed.
        QDBusMessage call = QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/ScreenSaver"),
            QStringLiteral("com.morrowfen.halviotest.Recorder"), QStringLiteral("Refuse"));
        call << count;
        m_session.connection->call(call);
    }

    void working(const QStringList &projects)
    {
        // Replaces the agent sessions with working sessions in the named projects, and an empty
        // list means none are working. The policy only reacts on the next tick().
        app->agents()->setSessions(workingSessions(projects));
    }

    // One run of the keep-awake policy, as the app's two-second timer does it.
    void tick() { app->updateKeepAwake(); }

    QJsonObject keepAwakeState() const { return app->stateJson().value(QStringLiteral("keepAwake")).toObject(); }

    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    std::unique_ptr<AppModel> app;

private:
    QTemporaryDir m_home;
    PrivateBus m_system {QStringLiteral(HALVIO_SYSTEM_BUS_CONFIG)};
    PrivateBus m_session {QStringLiteral(HALVIO_SESSION_BUS_CONFIG)};
    std::unique_ptr<QProcess> m_screenSaver;

protected:
    Logind logind {m_system};
};
} // namespace

TEST_F(KeepAwakeTest, ModeOffHoldsNothing)
{
    startLogind();
    // Even with display keep-awake on and an agent working, mode off takes neither the logind lock
    // nor the screen-saver lock over two ticks.
    app->settings()->setKeepAwakeMode(KeepAwakeManager::Mode::off);
    app->settings()->setKeepDisplayAwake(true);
    working({QStringLiteral("api")});
    tick();
    tick();
    EXPECT_TRUE(inhibitors().isEmpty());
    EXPECT_TRUE(screenSaverCalls().isEmpty());
    EXPECT_FALSE(app->keepAwake()->isHoldingAssertion());
    EXPECT_TRUE(keepAwakeState().value(QStringLiteral("reason")).isNull());
}

TEST_F(KeepAwakeTest, AWorkingAgentHoldsTheLockUntilNoAgentWorks)
{
    startLogind();
    app->settings()->setKeepAwakeMode(KeepAwakeManager::Mode::whileAgentsWork);
    app->settings()->setKeepDisplayAwake(true);
    tick();
    EXPECT_TRUE(inhibitors().isEmpty());

    working({QStringLiteral("api")});
    tick();
    const QString reason = QStringLiteral("Halvio: agent working in api");
    // A single "sleep:idle" inhibitor in block mode whose reason names the project. The screen
    // saver receives the same reason.
    QList<Inhibitor> held = inhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(held.first().why, reason);
    EXPECT_EQ(held.first().mode, QStringLiteral("block"));
    EXPECT_EQ(screenSaverCalls(), QStringList {QStringLiteral("Inhibit Halvio|") + reason});
    const QJsonObject state = keepAwakeState();
    EXPECT_TRUE(state.value(QStringLiteral("isHoldingAssertion")).toBool());
    EXPECT_TRUE(state.value(QStringLiteral("holdsDisplay")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("reason")).toString(), reason);

    // A held lock keeps the name it was taken with.
    working({QStringLiteral("api"), QStringLiteral("web")});
    tick();
    held = inhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().why, reason);
    EXPECT_EQ(screenSaverCalls().size(), 1);

    working({});
    tick();
    // Release is awaited rather than checked at once, because logind and the recorder see it
    // asynchronously.
    EXPECT_TRUE(waitUntil([&] { return inhibitors().isEmpty(); })) << "logind still lists the lock";
    EXPECT_TRUE(waitUntil([&] { return screenSaverCalls().size() == 2; }));
    EXPECT_EQ(screenSaverCalls().last(), QStringLiteral("UnInhibit 101"));
    EXPECT_FALSE(app->keepAwake()->isHoldingAssertion());
    EXPECT_TRUE(keepAwakeState().value(QStringLiteral("reason")).isNull());
}

TEST_F(KeepAwakeTest, DisplayOffReleasesOnlyTheDisplayInhibitor)
{
    startLogind();
    app->settings()->setKeepAwakeMode(KeepAwakeManager::Mode::always);
    app->settings()->setKeepDisplayAwake(true);
    tick();
    ASSERT_EQ(inhibitors().size(), 1);
    EXPECT_EQ(inhibitors().first().why, QStringLiteral("Halvio: keep awake"));
    ASSERT_TRUE(app->keepAwake()->holdsDisplay());

    // Turning the display option off releases only the screen-saver lock. The logind sleep
    // inhibitor stays held.
    app->settings()->setKeepDisplayAwake(false);
    tick();
    EXPECT_TRUE(waitUntil([&] { return screenSaverCalls().size() == 2; }));
    EXPECT_EQ(screenSaverCalls().last(), QStringLiteral("UnInhibit 101"));
    EXPECT_FALSE(app->keepAwake()->holdsDisplay());
    EXPECT_TRUE(app->keepAwake()->isHoldingAssertion());
    EXPECT_EQ(inhibitors().size(), 1);
}

TEST_F(KeepAwakeTest, RefusedInhibitorsAreTriedAgainOnTheNextTick)
{
    // logind is not there yet, and the screen saver refuses once.
    refuseScreenSaver(1);
    app->settings()->setKeepAwakeMode(KeepAwakeManager::Mode::always);
    app->settings()->setKeepDisplayAwake(true);
    tick();
    EXPECT_FALSE(app->keepAwake()->isHoldingAssertion());
    EXPECT_FALSE(app->keepAwake()->holdsDisplay());
    EXPECT_EQ(screenSaverCalls().size(), 1);

    // On the next tick both locks are tried again and taken, so the recorder now shows two calls.
    startLogind();
    tick();
    EXPECT_TRUE(app->keepAwake()->isHoldingAssertion());
    EXPECT_TRUE(app->keepAwake()->holdsDisplay());
    EXPECT_EQ(inhibitors().size(), 1);
    EXPECT_EQ(screenSaverCalls().size(), 2);
}

// --- The app itself ----------------------------------------------------------

namespace {
class AppPowerTest : public ::testing::Test
{
protected:
    // The app runs as its own process. Both bus addresses, HOME and the XDG folders point into the
    // temp home, and the Qt platform is offscreen. A settings file sets keepAwakeMode=always
    // before launch.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_system.isUp()) << "no private system bus (needs root and dbus-daemon)";
        ASSERT_TRUE(m_session.isUp());
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // The runtime folder is made owner-only, as the XDG base directory spec requires for
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_system.address);
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keep awake always, so the inhibitor is held from the first policy run.
        QDir().mkpath(m_home.filePath(QStringLiteral(".config")));
        QFile settings(m_home.filePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nkeepAwakeMode=always\n");
    }

    void TearDown() override
    {
        // Closes the app's stdin and asks it to quit through the command-line client. If it has
        // not exited within 5 s, it is killed; either way it is reaped before the buses and
        // daemons go.
        if (m_app) {
            m_app->closeWriteChannel();
            halvio({QStringLiteral("quit")});
            if (!m_app->waitForFinished(5000))
                m_app->kill();
            m_app->waitForFinished();
        }
    }

    // Starts the app, under umockdev's fake sysfs when a device file is given.
    void launch(const QString &umockdevFile = {})
    {
        // With a device file, the app runs inside umockdev-run -d, so it sees that file's fake
        // sysfs.
        if (umockdevFile.isEmpty())
            launch(QStringLiteral(HALVIO_BINARY), {});
        else
            launch(QStringLiteral("umockdev-run"),
                {QStringLiteral("-d"), umockdevFile, QStringLiteral("--"), QStringLiteral(HALVIO_BINARY)});
    }

    // Starts the app through a wrapper program.
    void launch(const QString &program, const QStringList &arguments)
    {
        // The app's stdout is discarded and its stderr is passed through to the test's output.
        // stdin stays open, so the uevent test can write commands to it.
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(m_env);
        m_app->setStandardOutputFile(QProcess::nullDevice());
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(program, arguments);
        ASSERT_TRUE(m_app->waitForStarted());
        // The app counts as up once it owns its name on the session bus, waited for up to 15 s.
        ASSERT_TRUE(m_session.waitForName(QStringLiteral("com.morrowfen.halvioapp"), 15000)) << "the app never took its bus name";
    }

    QJsonObject state()
    {
        const QByteArray out = halvio({QStringLiteral("state")});
        // An unparsable reply gives an empty object, so later lookups read as false, 0 or empty,
        // and the checks fail instead of crashing.
        return QJsonDocument::fromJson(out).object();
    }

    QByteArray halvio(const QStringList &arguments)
    {
        // Each call runs the binary again as a separate client with the same environment. It waits
        // up to 15 s and returns what it printed.
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(HALVIO_BINARY), arguments);
        process.waitForFinished(15000);
        return process.readAllStandardOutput();
    }

    QString folder() const { return m_home.path(); }

    QTemporaryDir m_home;
    PrivateBus m_system {QStringLiteral(HALVIO_SYSTEM_BUS_CONFIG)};
    PrivateBus m_session {QStringLiteral(HALVIO_SESSION_BUS_CONFIG)};
    Logind logind {m_system};
    FakeUPower upower {m_system, m_home.path()};
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_app;
};
} // namespace

TEST_F(AppPowerTest, StateShowsTheBatteryFromUPowerAndTheHeldLock)
{
    logind.start();
    upower.start(42, false);
    launch();
    QJsonObject battery = state().value(QStringLiteral("battery")).toObject();
    EXPECT_TRUE(battery.value(QStringLiteral("hasBattery")).toBool());
    EXPECT_EQ(battery.value(QStringLiteral("level")).toInt(), 42);
    EXPECT_FALSE(battery.value(QStringLiteral("isPluggedIn")).toBool());

    const QJsonObject keepAwake = state().value(QStringLiteral("keepAwake")).toObject();
    EXPECT_TRUE(keepAwake.value(QStringLiteral("isHoldingAssertion")).toBool());
    EXPECT_EQ(keepAwake.value(QStringLiteral("reason")).toString(), QStringLiteral("Halvio: keep awake"));
    const QList<Inhibitor> held = logind.halviosInhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().why, QStringLiteral("Halvio: keep awake"));

    // The plug-in reaches the running app and raises the charging activity.
    upower.setHardware(42, true);
    // The state is queried again on each poll until the plug-in has reached the app.
    EXPECT_TRUE(waitUntil([&] {
        battery = state().value(QStringLiteral("battery")).toObject();
        return battery.value(QStringLiteral("isShowingChargingActivity")).toBool();
    })) << "the plug-in never reached the app";
    EXPECT_TRUE(battery.value(QStringLiteral("isPluggedIn")).toBool());

    // The lock ends with the process.
    halvio({QStringLiteral("quit")});
    // The app must exit within 10 s of "quit". After that, logind must no longer list the app's
    // inhibitor.
    ASSERT_TRUE(m_app->waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return logind.halviosInhibitors().isEmpty(); }));
}

TEST_F(AppPowerTest, WithoutUPowerTheBatteryComesFromSysfs)
{
    // No UPower on the system bus: the app reads the kernel's power-supply
    // folder, here umockdev's.
    launch(writeDeviceFile(folder(), 64, true));
    const QJsonObject battery = state().value(QStringLiteral("battery")).toObject();
    EXPECT_TRUE(battery.value(QStringLiteral("hasBattery")).toBool());
    EXPECT_EQ(battery.value(QStringLiteral("level")).toInt(), 64);
    EXPECT_TRUE(battery.value(QStringLiteral("isPluggedIn")).toBool());
    EXPECT_TRUE(battery.value(QStringLiteral("isCharging")).toBool());
    // The adapter is already online at launch, so no charging activity shows.
    EXPECT_FALSE(battery.value(QStringLiteral("isShowingChargingActivity")).toBool());
    // No logind either: nothing is held, and nothing breaks.
    EXPECT_FALSE(state().value(QStringLiteral("keepAwake")).toObject().value(QStringLiteral("isHoldingAssertion")).toBool());
}

TEST_F(AppPowerTest, SysfsChangesArriveAsUevents)
{
    // umockdev's fake sysfs, changed from this test; each change is followed by
    // the kernel's "change" uevent, which the app follows without polling.
    launch(QStringLiteral("umockdev-wrapper"),
        {QStringLiteral("/usr/bin/python3"), QStringLiteral(HALVIO_UMOCKDEV_UEVENTS), QStringLiteral("79"), QStringLiteral("0"),
            QStringLiteral(HALVIO_BINARY)});
    QJsonObject battery = state().value(QStringLiteral("battery")).toObject();
    EXPECT_EQ(battery.value(QStringLiteral("level")).toInt(), 79);
    EXPECT_FALSE(battery.value(QStringLiteral("isPluggedIn")).toBool());

    // The sysfs files are changed first, and one uevent on the adapter then has the app read the
    // new state.
    m_app->write("set AC online 1\nset BAT0 status Charging\nuevent AC\n");
    EXPECT_TRUE(waitUntil([&] {
        battery = state().value(QStringLiteral("battery")).toObject();
        return battery.value(QStringLiteral("isShowingChargingActivity")).toBool();
    })) << "the plug-in uevent never reached the app";
    EXPECT_TRUE(battery.value(QStringLiteral("isPluggedIn")).toBool());
    EXPECT_TRUE(battery.value(QStringLiteral("isCharging")).toBool());

    // Below the target (100 by default): a crossing would play a sound, and
    // sound devices do not survive umockdev's preloaded /dev.
    m_app->write("set BAT0 capacity 93\nuevent BAT0\n");
    EXPECT_TRUE(waitUntil([&] {
        return state().value(QStringLiteral("battery")).toObject().value(QStringLiteral("level")).toInt() == 93;
    })) << "the level uevent never reached the app";
}
