// The HUD manager's key handling, grabs and outside changes on fake backends
// and the manual scheduler; the backlight over a fake sysfs tree.
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "hud/HUDManager.h"
#include "hud/SysfsBacklight.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {
// Fake audio backend with public state: tests assign the fields directly without notifying the
// manager, while setControllable and changeElsewhere also fire the base class notices, the way a
// sound server would. muteWrites counts setMuted calls.
class FakeAudio final : public SystemAudio
{
public:
    bool canControlVolume() const override { return controllable; }
    float volume() const override { return level; }
    bool isMuted() const override { return muted; }
    void setVolume(float v) override { level = v; }
    void setMuted(bool m) override
    {
        muted = m;
        ++muteWrites;
    }
    void setControllable(bool value)
    {
        controllable = value;
        notifyAvailabilityChange();
    }
    void changeElsewhere(float v, bool m)
    {
        level = v;
        muted = m;
        notifyChange();
    }

    bool controllable = true;
    float level = 0.5f;
    bool muted = false;
    int muteWrites = 0;
};

// Fake backlight that records every brightness written so ramp steps can be counted; an empty
// value stands for a backlight that cannot be read.
class FakeDisplay final : public DisplayBrightness
{
public:
    bool isAvailable() const override { return available; }
    std::optional<float> brightness() const override { return value; }
    void setBrightness(float b) override
    {
        value = b;
        writes.push_back(b);
    }
    void changeElsewhere(float b)
    {
        value = b;
        notifyChange();
    }

    bool available = true;
    std::optional<float> value = 0.5f;
    std::vector<float> writes;
};

class FakeTap final : public MediaKeyTap
{
public:
    bool isAvailable() const override { return true; }
    // Holds every key that is not in `refused`, and succeeds only when all the requested keys were
    // held.
    bool grab(const QList<MediaKey> &keys) override
    {
        held.clear();
        for (const MediaKey key : keys) {
            if (!refused.contains(key))
                held.append(key);
        }
        return held.size() == keys.size();
    }
    QList<MediaKey> grabbedKeys() const override { return held; }
    // Calls the handler the manager installed on the tap and returns its answer, which is true
    // when the manager consumed the key.
    bool press(MediaKey key, bool down = true, bool repeat = false, bool fine = false) { return handler(key, down, repeat, fine); }

    QList<MediaKey> held;
    QList<MediaKey> refused;
};

// A fresh manager for each case. The raw pointers stay valid because hud takes ownership of the
// fakes and lives exactly as long as the fixture, and the fakes must be declared before hud so
// they exist when it is built.
struct HudFixture {
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeAudio *audio = new FakeAudio;
    FakeDisplay *display = new FakeDisplay;
    FakeTap *tap = new FakeTap;
    HUDManager hud {&settings, &scheduler, std::unique_ptr<SystemAudio>(audio), std::unique_ptr<DisplayBrightness>(display),
        std::unique_ptr<MediaKeyTap>(tap)};

    // Moves the manual clock forward and runs every task that has come due.
    void advance(double seconds) { scheduler.advance(seconds); }
};

struct VolumeCase {
    const char *name;
    float volume;
    bool muted;
    MediaKey key;
    bool fine;
    float expectedVolume;
    bool expectedMuted;
};

TEST(HUDManager, VolumeKeysStepSnapAndMute)
{
    // Steps are 1/16 (0.0625), and fine steps are 1/64 (0.015625 on top of 0.5 gives 0.515625). A
    // value off the grid snaps to the next grid point, so 0.53 goes to 0.5625 rather than 0.5925.
    // Going down from 0.03 reaches 0 and mutes, and volume above 1.0 is clamped to 1.0.
    const VolumeCase cases[] = {
        {"up", 0.5f, false, MediaKey::volumeUp, false, 0.5625f, false},
        {"down", 0.5f, false, MediaKey::volumeDown, false, 0.4375f, false},
        {"fine up", 0.5f, false, MediaKey::volumeUp, true, 0.515625f, false},
        {"fine down", 0.5f, false, MediaKey::volumeDown, true, 0.484375f, false},
        {"odd value snaps to the grid", 0.53f, false, MediaKey::volumeUp, false, 0.5625f, false},
        {"down to zero mutes", 0.03f, false, MediaKey::volumeDown, false, 0.0f, true},
        {"up from mute at zero", 0.0f, true, MediaKey::volumeUp, false, 0.0625f, false},
        {"up from mute keeps the step", 0.5f, true, MediaKey::volumeUp, false, 0.5625f, false},
        {"down while muted stays muted", 0.5f, true, MediaKey::volumeDown, false, 0.4375f, true},
        {"up at full stays full", 1.0f, false, MediaKey::volumeUp, false, 1.0f, false},
        {"above normal clamps", 1.4f, false, MediaKey::volumeUp, false, 1.0f, false},
        {"mute", 0.5f, false, MediaKey::mute, false, 0.5f, true},
        {"unmute", 0.5f, true, MediaKey::mute, false, 0.5f, false},
    };
    for (const VolumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        HudFixture f;
        f.audio->level = c.volume;
        f.audio->muted = c.muted;
        EXPECT_TRUE(f.tap->press(c.key, true, false, c.fine));
        EXPECT_FLOAT_EQ(f.audio->level, c.expectedVolume);
        EXPECT_EQ(f.audio->muted, c.expectedMuted);
        EXPECT_FLOAT_EQ(f.hud.volume(), c.expectedVolume);
        EXPECT_EQ(f.hud.isMuted(), c.expectedMuted);
        EXPECT_EQ(f.hud.visibleKind(), HUDKind::volume);
        // While muted, the HUD shows a level of 0 instead of the volume.
        EXPECT_FLOAT_EQ(f.hud.level(), c.expectedMuted ? 0.0f : c.expectedVolume);
    }
}

TEST(HUDManager, HidesOneAndAHalfSecondsAfterTheLastPress)
{
    HudFixture f;
    f.audio->level = 1.0f;
    f.tap->press(MediaKey::volumeUp);
    f.advance(1.0);
    f.tap->press(MediaKey::volumeUp); // already full: shows again and restarts the timer
    f.advance(1.4);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::volume);
    f.tap->press(MediaKey::brightnessUp); // switches the kind in place
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::brightness);
    // The brightness press restarted the 1.5 s timer: 1.49 s later the HUD is still up, and 0.02 s
    // more (1.51 s) hides it.
    f.advance(1.49);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::brightness);
    f.advance(0.02);
    EXPECT_EQ(f.hud.visibleKind(), std::nullopt);
    // Once hidden, the HUD reports a level of 0.
    EXPECT_FLOAT_EQ(f.hud.level(), 0.0f);
}

TEST(HUDManager, HeldMuteTogglesOnceAndRepeatsKeepTheHudUp)
{
    HudFixture f;
    EXPECT_TRUE(f.tap->press(MediaKey::mute));
    for (int i = 0; i < 10; ++i) {
        f.advance(0.5);
        // Repeats arriving every 0.5 s keep the HUD up but do not toggle mute again.
        EXPECT_TRUE(f.tap->press(MediaKey::mute, true, true));
    }
    // The key release is consumed as well.
    EXPECT_TRUE(f.tap->press(MediaKey::mute, false));
    EXPECT_EQ(f.audio->muteWrites, 1);
    EXPECT_TRUE(f.hud.isMuted());
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::volume);
    // 1.5 s after the last repeat, the HUD hides.
    f.advance(1.5);
    EXPECT_EQ(f.hud.visibleKind(), std::nullopt);
}

TEST(HUDManager, BrightnessRampsInSixStepsAndRepeatsBuildOnTheTarget)
{
    HudFixture f;
    f.display->value = 0.5f;
    f.tap->press(MediaKey::brightnessUp);
    EXPECT_FLOAT_EQ(f.hud.brightness(), 0.5625f);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::brightness);
    ASSERT_EQ(f.display->writes.size(), 1u);
    // The ramp's first write covers a sixth of the step: 0.5 + 0.0625/6.
    EXPECT_FLOAT_EQ(f.display->writes[0], 0.5f + 0.0625f / 6);
    f.advance(0.014);
    f.advance(0.014);
    // Each 0.014 s advance adds one ramp write.
    ASSERT_EQ(f.display->writes.size(), 3u);

    // A second press while the ramp runs starts from the first press's target.
    f.tap->press(MediaKey::brightnessUp);
    // The target builds on the previous target: 0.5625 + 0.0625 = 0.625. The ramp restarts from
    // 0.5625 and not from the brightness written so far.
    EXPECT_FLOAT_EQ(f.hud.brightness(), 0.625f);
    EXPECT_FLOAT_EQ(f.display->writes.back(), 0.5625f + 0.0625f / 6);
    f.advance(0.2);
    // 0.2 s finishes the six steps of the new ramp, and its last write equals the target exactly.
    EXPECT_EQ(f.display->writes.size(), 3u + 6u);
    EXPECT_FLOAT_EQ(f.display->writes.back(), 0.625f);

    // After the ramp the next press reads the display again.
    f.display->value = 0.1f;
    f.tap->press(MediaKey::brightnessDown, true, false, true);
    EXPECT_FLOAT_EQ(f.hud.brightness(), 0.078125f); // (0.1 - 1/64) / (1/64) = 5.4, so 5/64

    // A backlight that cannot be read is not stepped from an assumed 0.
    f.advance(0.2);
    const size_t writes = f.display->writes.size();
    // An unreadable backlight: the key is still consumed and the HUD shown, but nothing is written
    // and the brightness stays where it was.
    f.display->value.reset();
    EXPECT_TRUE(f.tap->press(MediaKey::brightnessUp));
    EXPECT_EQ(f.display->writes.size(), writes);
    EXPECT_FLOAT_EQ(f.hud.brightness(), 0.078125f);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::brightness);
}

TEST(HUDManager, KeysItCannotServeGoToTheDesktop)
{
    struct Case {
        const char *name;
        bool replace;
        bool audio;
        bool display;
        MediaKey key;
        bool down;
        bool handled;
    };
    const Case cases[] = {
        {"setting off: key down", false, true, true, MediaKey::volumeUp, true, false},
        {"setting off: key up", false, true, true, MediaKey::brightnessUp, false, false},
        {"no backlight: brightness", true, true, false, MediaKey::brightnessUp, true, false},
        {"no backlight: volume still", true, true, false, MediaKey::volumeDown, true, true},
        {"no volume control: mute", true, false, true, MediaKey::mute, true, false},
        {"no volume control: brightness still", true, false, true, MediaKey::brightnessDown, true, true},
        {"key up consumed without change", true, true, true, MediaKey::volumeUp, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HudFixture f;
        f.settings.setReplaceSystemHUD(c.replace);
        f.audio->controllable = c.audio;
        f.display->available = c.display;
        EXPECT_EQ(f.tap->press(c.key, c.down), c.handled);
        // Only a handled key-down on volumeDown changes the level (0.5 to 0.4375); every other
        // case leaves it at 0.5.
        EXPECT_FLOAT_EQ(f.audio->level, c.handled && c.down && c.key == MediaKey::volumeDown ? 0.4375f : 0.5f);
        // The HUD appears only for handled key-downs; a handled key-up is consumed silently.
        EXPECT_EQ(f.hud.visibleKind().has_value(), c.handled && c.down);
    }
}

TEST(HUDManager, GrabsFollowWhatItCanServeAndTheSetting)
{
    HudFixture f;
    f.display->available = false;
    f.hud.start();
    // With no backlight, only the three volume keys are grabbed.
    EXPECT_EQ(f.hud.keysGrabbed(),
        QStringList({QStringLiteral("XF86AudioRaiseVolume"), QStringLiteral("XF86AudioLowerVolume"), QStringLiteral("XF86AudioMute")}));
    // Here this reports whether every key that was wanted got grabbed.
    EXPECT_TRUE(f.hud.isAccessibilityTrusted());

    f.settings.setReplaceSystemHUD(false);
    EXPECT_TRUE(f.tap->held.isEmpty());
    EXPECT_TRUE(f.hud.keysGrabbed().isEmpty());

    f.settings.setReplaceSystemHUD(true);
    EXPECT_EQ(f.tap->held.size(), 3);
    // When every grab succeeds, no retry is left on the scheduler.
    EXPECT_EQ(f.scheduler.pendingCount(), 0) << "nothing runs while the keys are held";
}

TEST(HUDManager, SettingOffAtStartGrabsNothing)
{
    HudFixture f;
    f.settings.setReplaceSystemHUD(false);
    f.hud.start();
    EXPECT_TRUE(f.tap->held.isEmpty());
    EXPECT_FALSE(f.hud.isAccessibilityTrusted());
}

TEST(HUDManager, RefusedGrabIsRetriedEveryOneAndAHalfSeconds)
{
    HudFixture f;
    f.tap->refused = {MediaKey::mute};
    // At start only the brightness keys can be served; once audio becomes controllable the manager
    // grabs again for all five keys, and the refused mute leaves four.
    f.audio->controllable = false; // the sound server answers after the start
    f.hud.start();
    EXPECT_TRUE(f.hud.isAccessibilityTrusted());
    f.audio->setControllable(true);
    EXPECT_FALSE(f.hud.isAccessibilityTrusted());
    EXPECT_FALSE(f.hud.keysGrabbed().contains(QStringLiteral("XF86AudioMute")));
    EXPECT_EQ(f.hud.keysGrabbed().size(), 4);

    f.advance(1.5);
    // The retry 1.5 s later still finds mute refused.
    EXPECT_FALSE(f.hud.isAccessibilityTrusted());
    f.tap->refused.clear(); // the other program let go
    f.hud.requestAccessibilityAccess(); // a second request adds no second poll
    f.tap->refused = {MediaKey::mute};
    // Mute is refused again before this poll, so only the next poll gets all five keys; after that
    // the poll stops and nothing is left scheduled.
    f.advance(1.5);
    f.tap->refused.clear();
    f.advance(1.5);
    EXPECT_TRUE(f.hud.isAccessibilityTrusted());
    EXPECT_EQ(f.hud.keysGrabbed().size(), 5);
    EXPECT_EQ(f.scheduler.pendingCount(), 0) << "the poll stopped";
}

TEST(HUDManager, ChangesMadeElsewhereShowTheHud)
{
    HudFixture f;
    f.audio->changeElsewhere(0.3f, false);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::volume);
    EXPECT_FLOAT_EQ(f.hud.level(), 0.3f);
    f.audio->changeElsewhere(0.3f, true);
    // A mute coming from elsewhere shows a level of 0.
    EXPECT_FLOAT_EQ(f.hud.level(), 0.0f);

    f.display->changeElsewhere(0.8f);
    EXPECT_EQ(f.hud.visibleKind(), HUDKind::brightness);
    EXPECT_FLOAT_EQ(f.hud.level(), 0.8f);
    f.advance(1.5);
    EXPECT_EQ(f.hud.visibleKind(), std::nullopt);

    // During its own ramp the backlight's notices are Halvio's own steps.
    f.tap->press(MediaKey::brightnessDown);
    // This press ramps from 0.8 toward 0.75; a notice of 0.79 during the ramp is treated as one of
    // the manager's own steps, so the brightness stays at the 0.75 target.
    f.display->changeElsewhere(0.79f);
    EXPECT_FLOAT_EQ(f.hud.brightness(), 0.75f);

    // Once the ramp and the HUD are over and the setting is turned off, changes from elsewhere no
    // longer show the HUD.
    f.advance(5);
    f.settings.setReplaceSystemHUD(false);
    f.audio->changeElsewhere(0.9f, false);
    f.display->changeElsewhere(0.2f);
    EXPECT_EQ(f.hud.visibleKind(), std::nullopt);
}

// No logind to ask: the backlight is written in its file.
QDBusConnection noBus()
{
    // Qt returns an unconnected object for a name that no connection was opened under.
    return QDBusConnection(QStringLiteral("halvio-test-no-bus"));
}

// A /sys/class/backlight look-alike.
class BacklightTree
{
public:
    // Creates a device folder holding type, brightness and max_brightness files, as sysfs does.
    void add(const QString &name, const QString &type, int brightness, int max)
    {
        QDir(m_dir.path()).mkpath(name);
        write(name + QStringLiteral("/type"), type);
        write(name + QStringLiteral("/brightness"), QString::number(brightness));
        write(name + QStringLiteral("/max_brightness"), QString::number(max));
    }
    void write(const QString &relative, const QString &value)
    {
        QFile file(m_dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Ends with a newline as sysfs files do; read() trims it off.
        file.write(value.toLatin1() + "\n");
    }
    QString read(const QString &relative) const
    {
        QFile file(m_dir.filePath(relative));
        // Empty when the file cannot be opened.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST(SysfsBacklight, PrefersFirmwareOverPlatformOverRaw)
{
    BacklightTree tree;
    tree.add(QStringLiteral("intel_backlight"), QStringLiteral("raw"), 300, 1200);
    tree.add(QStringLiteral("acpi_video0"), QStringLiteral("firmware"), 50, 100);
    tree.add(QStringLiteral("vendor"), QStringLiteral("platform"), 5, 10);
    tree.add(QStringLiteral("broken"), QStringLiteral("firmware"), 5, 0);
    // Built without watching, as in every test in this file; the expected pick is the firmware
    // device acpi_video0.
    SysfsBacklight backlight(noBus(), tree.root(), SysfsBacklight::Watch::none);
    EXPECT_EQ(backlight.deviceName(), QStringLiteral("acpi_video0"));
    // 50 out of a maximum of 100 gives 0.5.
    EXPECT_FLOAT_EQ(backlight.brightness().value(), 0.5f);

    // Without logind: written in place.
    backlight.setBrightness(0.625f);
    // 0.625 × 100 = 62.5, which is written as 63.
    EXPECT_EQ(tree.read(QStringLiteral("acpi_video0/brightness")), QStringLiteral("63"));
    backlight.setBrightness(7.0f);
    // Values above 1 are clamped to the device maximum, 100.
    EXPECT_EQ(tree.read(QStringLiteral("acpi_video0/brightness")), QStringLiteral("100"));
}

TEST(SysfsBacklight, ReadsOnlyRegularFilesAndSaneNumbers)
{
    BacklightTree tree;
    // An empty tree has no device, so the backlight is unavailable.
    EXPECT_FALSE(SysfsBacklight(noBus(), tree.root(), SysfsBacklight::Watch::none).isAvailable());

    tree.add(QStringLiteral("raw0"), QStringLiteral("raw"), 10, 20);
    // A negative, non-numeric or empty brightness leaves the device available but its brightness
    // unknown.
    for (const char *value : {"-5", "lots", ""}) {
        SCOPED_TRACE(value);
        tree.write(QStringLiteral("raw0/brightness"), QString::fromLatin1(value));
        SysfsBacklight backlight(noBus(), tree.root(), SysfsBacklight::Watch::none);
        EXPECT_TRUE(backlight.isAvailable());
        EXPECT_EQ(backlight.brightness(), std::nullopt);
    }
    // A FIFO in place of the attribute would block a plain read forever.
    QFile::remove(tree.root() + QStringLiteral("/raw0/brightness"));
    // Owner read and write; nothing ever writes to the FIFO, so the reader must not open it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.root() + QStringLiteral("/raw0/brightness")).constData(), 0600), 0);
    SysfsBacklight backlight(noBus(), tree.root(), SysfsBacklight::Watch::none);
    EXPECT_EQ(backlight.brightness(), std::nullopt);
}
} // namespace
