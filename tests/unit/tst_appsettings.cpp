/*
 * Checks AppSettings over two stores: MemoryDefaults, and SettingsDefaults on a file path that the
 * test also opens with QSettings in INI format. Together the tests pin the first-launch values, a
 * round trip through the file across two AppSettings lifetimes, and the exact strings
 * keepAwakeMode accepts. They also pin the rule that a setter stores every value but signals only
 * on change, and that a damaged file yields defaults and keeps its bytes.
 */
#include "app/AppSettings.h"
#include "base/Defaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

TEST(AppSettings, AFirstLaunchShowsEveryDefault)
{
    MemoryDefaults defaults;
    AppSettings settings(defaults);
    // Comparing the whole object means a setting added to or dropped from stateJson without
    // updating this list fails here.
    const QJsonObject expected{
        {QStringLiteral("openOnHover"), true},
        {QStringLiteral("hoverDelay"), 0.1},
        {QStringLiteral("hapticsEnabled"), true},
        {QStringLiteral("showMusicActivity"), true},
        {QStringLiteral("showChargingActivity"), true},
        {QStringLiteral("lyricsEnabled"), true},
        {QStringLiteral("lyricsUnderNotch"), false},
        {QStringLiteral("lyricsPanelVisible"), false},
        {QStringLiteral("replaceSystemHUD"), true},
        {QStringLiteral("notificationAlertsEnabled"), true},
        {QStringLiteral("alertSoundEnabled"), true},
        {QStringLiteral("keepAwakeMode"), QStringLiteral("whileAgentsWork")},
        {QStringLiteral("keepDisplayAwake"), false},
        {QStringLiteral("agentFinishAlerts"), true},
        {QStringLiteral("fullChargeAlert"), true},
        {QStringLiteral("fullChargeTarget"), 100},
        {QStringLiteral("xcodeBuildStatusEnabled"), true},
        {QStringLiteral("buildFailureSound"), true},
    };
    EXPECT_EQ(settings.stateJson(), expected);
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::whileAgentsWork);
    // Registration defaults are not stored values.
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("hoverDelay")));
}

TEST(AppSettings, ValuesSurviveARelaunchInTheirStoredForms)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com.morrowfen.halvioapp.conf"));
    {
        // The inner scope destroys this SettingsDefaults and AppSettings before the file is read,
        // so the second pair below sees only what reached disk, as a relaunch would.
        SettingsDefaults defaults(file);
        AppSettings settings(defaults);
        settings.setFullChargeTarget(85);
        settings.setHoverDelay(0.35);
        settings.setKeepAwakeMode(KeepAwakeManager::Mode::off);
        settings.setLyricsUnderNotch(true);
    }
    QSettings raw(file, QSettings::IniFormat);
    // The mode is kept as its name, so the file holds the string off rather than a number.
    EXPECT_EQ(raw.value(QStringLiteral("keepAwakeMode")).toString(), QStringLiteral("off"));

    SettingsDefaults defaults(file);
    AppSettings settings(defaults);
    EXPECT_EQ(settings.fullChargeTarget(), 85);
    EXPECT_DOUBLE_EQ(settings.hoverDelay(), 0.35);
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::off);
    EXPECT_TRUE(settings.lyricsUnderNotch());
    // A key never assigned still reads its default after the reload.
    EXPECT_TRUE(settings.openOnHover());
}

TEST(AppSettings, KeepAwakeModeReadsOnlyTheThreeRawStrings)
{
    const struct {
        QVariant stored;
        KeepAwakeManager::Mode expected;
    } rows[] = {
        {QStringLiteral("always"), KeepAwakeManager::Mode::always},
        {QStringLiteral("off"), KeepAwakeManager::Mode::off},
        {QStringLiteral("whileAgentsWork"), KeepAwakeManager::Mode::whileAgentsWork},
        {QStringLiteral("Always"), KeepAwakeManager::Mode::whileAgentsWork},
        {QStringLiteral("sometimes"), KeepAwakeManager::Mode::whileAgentsWork},
        {2, KeepAwakeManager::Mode::whileAgentsWork},
    };
    // Only the exact strings always, off and whileAgentsWork map to their modes; a different case
    // such as Always, an unknown word, or the integer 2 all fall back to whileAgentsWork.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // A fresh store per row keeps one row's value from reaching the next.
        MemoryDefaults defaults;
        defaults.setValue(QStringLiteral("keepAwakeMode"), row.stored);
        EXPECT_EQ(AppSettings(defaults).keepAwakeMode(), row.expected);
    }
}

TEST(AppSettings, AssigningAnEqualValueWritesWithoutNotifying)
{
    MemoryDefaults defaults;
    AppSettings settings(defaults);
    QSignalSpy haptics(&settings, &AppSettings::hapticsEnabledChanged);
    QSignalSpy target(&settings, &AppSettings::fullChargeTargetChanged);

    // true equals the default, so no signal fires, yet the key now counts as stored, unlike the
    // registration default seen on a first launch.
    settings.setHapticsEnabled(true);
    EXPECT_EQ(haptics.count(), 0);
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("hapticsEnabled")));

    settings.setHapticsEnabled(false);
    // 90 differs from the default of 100, so this setter notifies once and stores the number.
    settings.setFullChargeTarget(90);
    EXPECT_EQ(haptics.count(), 1);
    EXPECT_EQ(target.count(), 1);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("hapticsEnabled")));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("fullChargeTarget")), 90);
}

TEST(AppSettings, ACorruptFileGivesDefaultsAndIsLeftAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com.morrowfen.halvioapp.conf"));
    // The explicit length is needed because the literal starts with a NUL byte, which would
    // otherwise end it at once.
    const QByteArray garbage("\x00\xff\xfe[General\nkeepAwakeMode=\"always\n\x01\x02", 36);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    SettingsDefaults defaults(file);
    AppSettings settings(defaults);
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::whileAgentsWork);
    EXPECT_DOUBLE_EQ(settings.hoverDelay(), 0.1);
    // The new value is read back even though, as checked below, nothing is written over the
    // damaged file.
    settings.setHoverDelay(0.5);
    EXPECT_DOUBLE_EQ(settings.hoverDelay(), 0.5);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}
