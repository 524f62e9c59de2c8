// The HUD in the real app on the X server of scripts/headless: a real
// PulseAudio server with a null sink, the keys typed with xdotool, another X
// client holding a key, and a umockdev backlight set through a logind
// stand-in on a private system bus.
#include "base/Scheduler.h"
#include "hud/PulseSystemAudio.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {
// A missing "hud" object reads as empty, so every field then reads as null.
QJsonObject hudOf(const QJsonObject &state)
{
    return state.value(QStringLiteral("hud")).toObject();
}

class HudLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server: run it through scripts/headless";
        QString error;
        // Only the sandbox starts here. Each test launches the app itself, after it has set up the
        // audio server or environment the app must find at start.
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
    }

    int run(const QString &program, const QStringList &args) { return m_sandbox.run(program, args).exitCode; }
    // xdotool key presses and releases at once. The held-key case uses keydown and keyup instead.
    void key(const QString &name) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }
    QJsonObject hud() { return hudOf(m_sandbox.state()); }
    bool hudShows(const QString &kind, double level)
    {
        // The level may differ by up to 0.002, which allows for rounding between sink units and a
        // fraction: 0.5625 is 36864 of 65536.
        const QJsonObject h = hud();
        return h.value(QStringLiteral("visibleKind")).toString() == kind
            && std::abs(h.value(QStringLiteral("level")).toDouble() - level) < 0.002;
    }

    // A PulseAudio server with one null sink, in the sandbox's runtime folder.
    QProcess *startPulse()
    {
        // -n skips the default script, so only the listed modules load: a null sink named
        // testsink, the unix socket that pactl and the app connect through, and
        // module-always-sink. The server never exits when idle, so it runs until killed.
        QProcess *server = m_sandbox.spawn(QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                QStringLiteral("-n"), QStringLiteral("--load=module-null-sink sink_name=testsink"),
                QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--load=module-always-sink"),
                QStringLiteral("--log-level=error")});
        // The server counts as ready once pactl info succeeds. EXPECT is used because the function
        // returns a value.
        EXPECT_TRUE(waitUntil([&] { return run(QStringLiteral("pactl"), {QStringLiteral("info")}) == 0; }))
            << "pulseaudio did not answer";
        return server;
    }
    void pactl(const QStringList &args) { ASSERT_EQ(run(QStringLiteral("pactl"), args), 0) << qPrintable(args.join(QLatin1Char(' '))); }
    // The sink's first channel, in PulseAudio's units (65536 is 100 %).
    int sinkVolume(int channel = 0)
    {
        const QString out = m_sandbox.run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}).out;
        // pactl prints each channel as "name: raw / percent / dB", so the matches capture each
        // channel's raw value in order. A channel that is not there gives -1.
        QRegularExpressionMatchIterator matches = QRegularExpression(QStringLiteral(":\\s*(\\d+)\\s*/")).globalMatch(out);
        for (int i = 0; matches.hasNext(); ++i) {
            const QRegularExpressionMatch match = matches.next();
            if (i == channel)
                return match.captured(1).toInt();
        }
        return -1;
    }
    QString sinkMute()
    {
        return m_sandbox.run(QStringLiteral("pactl"), {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")}).out.trimmed();
    }
    // The app reports by name the keys it currently holds a grab on.
    bool grabbed(const QString &name) { return hud().value(QStringLiteral("keysGrabbed")).toArray().contains(name); }

    AppSandbox m_sandbox{QStringLiteral("xcb")};
};
} // namespace

TEST_F(HudLive, VolumeKeysStepTheSinkAndOutsideChangesShowTheHud)
{
    startPulse();
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("50%")});
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86AudioRaiseVolume")); })) << "volume keys never grabbed";
    EXPECT_TRUE(hud().value(QStringLiteral("isAccessibilityTrusted")).toBool());
    EXPECT_FALSE(grabbed(QStringLiteral("XF86MonBrightnessUp"))) << "no backlight here";

    // One step is 1/16: 50 % is 32768, and adding 4096 gives 36864.
    key(QStringLiteral("XF86AudioRaiseVolume"));
    EXPECT_TRUE(waitUntil([&] { return sinkVolume() == 36864; })) << sinkVolume(); // 9/16
    EXPECT_TRUE(waitUntil([&] { return hudShows(QStringLiteral("volume"), 0.5625); }));
    // With alt and shift the step is 1/64: 36864 minus 1024 gives 35840.
    key(QStringLiteral("alt+shift+XF86AudioLowerVolume"));
    EXPECT_TRUE(waitUntil([&] { return sinkVolume() == 35840; })) << sinkVolume(); // 35/64
    // With no further key, the HUD must hide on its own within 5 s.
    EXPECT_TRUE(waitUntil([&] { return hud().value(QStringLiteral("visibleKind")).isNull(); }, 5000)) << "the HUD never hid";

    // Changed by a mixer: the HUD shows the new level.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("30%")});
    // The change is made with pactl, not through the app, yet the HUD must still show the new
    // level.
    EXPECT_TRUE(waitUntil([&] { return hudShows(QStringLiteral("volume"), 0.3); })) << hud().value(QStringLiteral("level")).toDouble();

    // A held mute key toggles once, however often it repeats.
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("XF86AudioMute")});
    // The keydowns repeat without a keyup in between, as auto-repeat does. Four presses acting as
    // four toggles would leave the sink unmuted.
    for (int i = 0; i < 3; ++i)
        run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("XF86AudioMute")});
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("XF86AudioMute")});
    EXPECT_TRUE(waitUntil([&] { return hud().value(QStringLiteral("isMuted")).toBool(); }));
    EXPECT_EQ(sinkMute(), QStringLiteral("Mute: yes"));
}

TEST_F(HudLive, FollowsTheServerThroughARestart)
{
    QProcess *server = startPulse();
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86AudioMute")); }));
    // Killing the server removes the sink, and the app must then release its keys.
    server->kill();
    server->waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return !grabbed(QStringLiteral("XF86AudioMute")); })) << "keys kept without a sink";
    startPulse();
    // The volume is set before the reconnect check, so the key press starts from 25 %.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("25%")});
    ASSERT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86AudioMute")); })) << "never reconnected";
    // One step up from 25 % (16384) gives 20480.
    key(QStringLiteral("XF86AudioRaiseVolume"));
    EXPECT_TRUE(waitUntil([&] { return sinkVolume() == 20480; })) << sinkVolume(); // 5/16
}

TEST_F(HudLive, AKeyAnotherClientHoldsIsLeftToIt)
{
    startPulse();
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("50%")});
    // The holder grabs the raise key before the app launches, and prints a line once it holds it.
    QProcess *holder = m_sandbox.spawn(QStringLiteral(HALVIO_KEY_HOLDER), {QStringLiteral("1008FF13")}); // XF86AudioRaiseVolume
    ASSERT_TRUE(waitUntil([&] { return holder->canReadLine(); })) << "the other client could not grab the key";
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86AudioLowerVolume")); }));
    // The app takes the keys it can get, and reports not being trusted while one of them is held
    // elsewhere.
    EXPECT_FALSE(grabbed(QStringLiteral("XF86AudioRaiseVolume")));
    EXPECT_FALSE(hud().value(QStringLiteral("isAccessibilityTrusted")).toBool());
    // The raise key goes to the holder. The lower key reaches the app after it, so the sink ends
    // one step below 50 %.
    key(QStringLiteral("XF86AudioRaiseVolume"));
    key(QStringLiteral("XF86AudioLowerVolume")); // ours: proves the first key had its turn
    EXPECT_TRUE(waitUntil([&] { return sinkVolume() == 28672; })) << sinkVolume(); // 7/16, not 8/16

    // The other client lets go: the retry every 1.5 s takes the key.
    holder->closeWriteChannel();
    // Closing the holder's standard input releases its grab. Within 5 s the app must take the key
    // and report itself trusted again.
    EXPECT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86AudioRaiseVolume")); }, 5000));
    EXPECT_TRUE(hud().value(QStringLiteral("isAccessibilityTrusted")).toBool());
}

TEST_F(HudLive, BacklightIsSetThroughLogindAndFollowedThroughUevents)
{
    // A private system bus for the logind stand-in.
    QProcess *bus = m_sandbox.spawn(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=" HALVIO_SYSTEM_BUS_CONFIG), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 writes the bus address as the first line of standard output.
    ASSERT_TRUE(waitUntil([&] { return bus->canReadLine(); }));
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    // This is set before the testbed is spawned, so the app started under it uses the private bus
    // as its system bus.
    m_sandbox.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);

    // The app runs under the testbed, not as the sandbox's own child: ask it to quit.
    struct QuitApp {
        AppSandbox &sandbox;
        // Runs on every way out of the test, failed ASSERTs included.
        ~QuitApp() { sandbox.cli({QStringLiteral("quit")}); }
    } quitApp{m_sandbox};
    QProcess *testbed = m_sandbox.spawn(QStringLiteral("umockdev-wrapper"),
        {QStringLiteral("/usr/bin/python3"), QStringLiteral(HALVIO_FAKE_LOGIND), QStringLiteral("600"), QStringLiteral("1200"),
            QStringLiteral(HALVIO_BINARY)});
    ASSERT_TRUE(waitUntil([&] { return grabbed(QStringLiteral("XF86MonBrightnessUp")); }, 15000)) << "brightness keys never grabbed";

    key(QStringLiteral("XF86MonBrightnessUp"));
    // One 1/16 step from 600/1200 = 0.5 gives 0.5625, which is 675 of 1200.
    EXPECT_TRUE(waitUntil([&] { return hudShows(QStringLiteral("brightness"), 0.5625); }));
    QDBusConnection system = QDBusConnection::connectToBus(address, QStringLiteral("hud-live-system"));
    QStringList calls;
    waitUntil([&] {
        const QDBusMessage reply = system.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("com.morrowfen.halviotest.Recorder"),
            QStringLiteral("Calls")));
        calls = reply.arguments().value(0).toStringList();
        return calls.size() >= 6;
    });
    // Six steps from 600 to 675 (9/16 of 1200).
    EXPECT_EQ(calls.join(QLatin1Char(',')).toStdString(),
        "backlight intel_backlight 613,backlight intel_backlight 625,backlight intel_backlight 638,"
        "backlight intel_backlight 650,backlight intel_backlight 662,backlight intel_backlight 675");
    EXPECT_TRUE(waitUntil([&] { return hud().value(QStringLiteral("visibleKind")).isNull(); }, 5000));

    // The firmware changes it (a hotkey it handles itself): the HUD shows the new level.
    testbed->write("set 300\n");
    // 300 of 1200 is 0.25.
    EXPECT_TRUE(waitUntil([&] { return hudShows(QStringLiteral("brightness"), 0.25); })) << hud().value(QStringLiteral("level")).toDouble();
    QDBusConnection::disconnectFromBus(QStringLiteral("hud-live-system"));
}

TEST_F(HudLive, SinkBackendKeepsBalanceAndReportsOnlyOutsideChanges)
{
    startPulse();
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("testsink"), QStringLiteral("30%"), QStringLiteral("60%")});
    // The backend runs inside the test process, so this environment variable points it at the
    // sandbox's server socket.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_sandbox.homePath(QStringLiteral("runtime/pulse/native"))));
    EventLoopScheduler scheduler;
    PulseSystemAudio audio(scheduler);
    int changes = 0;
    // Counts only the changes the backend reports as coming from outside.
    audio.onChange = [&] { ++changes; };
    ASSERT_TRUE(waitUntil([&] { return audio.canControlVolume(); })) << "never connected";
    EXPECT_NEAR(audio.volume(), 0.45, 0.001); // the average of the channels

    // Our own write keeps the balance and is no news.
    audio.setVolume(0.9f);
    // 0.9 of 65536 on average, the right channel still twice the left.
    EXPECT_TRUE(waitUntil([&] {
        const int left = sinkVolume(0);
        const int right = sinkVolume(1);
        // 0.9 of 65536 is 58982, so the channels must sum to twice that, within 4 units for
        // rounding. Starting from 30 % and 60 %, the left channel lands near 39321 and the right
        // near 78643.
        return std::abs(left + right - 2 * 58982) <= 4 && std::abs(right - 2 * left) <= 4;
    })) << sinkVolume(0) << " " << sinkVolume(1);
    audio.setMuted(true);
    EXPECT_TRUE(waitUntil([&] { return sinkMute() == QStringLiteral("Mute: yes"); }));
    // Waits the full 500 ms for a report that must not come.
    EXPECT_FALSE(waitUntil([&] { return changes > 0; }, 500)) << "our own writes came back as outside changes";

    // A mixer's change is, once.
    pactl({QStringLiteral("set-sink-mute"), QStringLiteral("testsink"), QStringLiteral("0")});
    // The single outside change must give exactly one report.
    EXPECT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_FALSE(audio.isMuted());

    // A new default sink is followed.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=other")});
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("other"), QStringLiteral("20%")});
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("other")});
    // Once the default moves to the new sink, the volume reads as that sink's 20 %.
    EXPECT_TRUE(waitUntil([&] { return std::abs(audio.volume() - 0.2f) < 0.001f; })) << audio.volume();
    // The count is only bounded from below, because the module load and volume set come before the
    // switch to the new default.
    EXPECT_GE(changes, 2);
    qunsetenv("PULSE_SERVER");
}

TEST_F(HudLive, OnWaylandTheKeysStayWithTheDesktopAndChangesStillShow)
{
    startPulse();
    // Set before launch, so the app sees a Wayland session from the start.
    m_sandbox.environment().insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] { return hud().value(QStringLiteral("isWaylandSession")).toBool(); }));
    // Nothing tells from outside when the app has met the sink: change the
    // volume until one change shows.
    bool shown = false;
    // Up to ten tries from 70 % upwards, one second each, until one change shows at its exact
    // level.
    for (int percent = 70; percent < 80 && !shown; ++percent) {
        pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QString::number(percent) + QLatin1Char('%')});
        shown = waitUntil([&] { return hudShows(QStringLiteral("volume"), percent / 100.0); }, 1000);
    }
    EXPECT_TRUE(shown);
    // In a Wayland session no key is grabbed, and the app reports not being trusted.
    EXPECT_TRUE(hud().value(QStringLiteral("keysGrabbed")).toArray().isEmpty());
    EXPECT_FALSE(hud().value(QStringLiteral("isAccessibilityTrusted")).toBool());
}
