// Launch at login against a temporary config folder, the preferences by key
// with their side effects, and the settings window over a real settings file.
#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "alerts/NotificationBannerReader.h"
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "calendar/CalendarManager.h"
#include "hud/HUDManager.h"
#include "settings/Developer.h"
#include "settings/LaunchAtLogin.h"
#include "settings/SettingsActions.h"
#include "settings/UpdateManager.h"
#include "support/FakeFeedback.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, then truncates and writes. A failed open ends only this helper,
// not the calling test.
void write(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// The program path contains a space, and the entry is expected to quote it on its Exec line.
TEST(LaunchAtLogin, WritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    const QString program = QStringLiteral("/opt/My Apps/halvio");
    LaunchAtLogin launch(std::make_unique<AutostartLoginItem>(config.path(), program));
    // The entry lives at autostart/<app id>.desktop under the config folder given to
    // AutostartLoginItem.
    const QString entry = config.filePath(QStringLiteral("autostart/com.morrowfen.halvioapp.desktop"));
    EXPECT_FALSE(launch.isEnabled());

    EXPECT_TRUE(launch.setEnabled(true));
    EXPECT_TRUE(launch.isEnabled());
    const QByteArray text = readAll(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/My Apps/halvio\"\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nType=Application\n"));

    // Switching off deletes the entry file rather than marking it hidden.
    EXPECT_TRUE(launch.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(launch.isEnabled());
}

// Each case writes an entry by hand and reads it back through a new LaunchAtLogin. Hidden=true or
// X-GNOME-Autostart-enabled=false in the main group turn it off, but the same key in another
// group, such as a desktop action, does not.
TEST(LaunchAtLogin, ReadsTheRealStateOfAnEntry)
{
    const struct {
        const char *name;
        QByteArray contents;
        bool enabled;
    } cases[] = {
        {"plain entry", "[Desktop Entry]\nType=Application\nExec=halvio\n", true},
        {"hidden", "[Desktop Entry]\nExec=halvio\nHidden=true\n", false},
        {"switched off in GNOME", "[Desktop Entry]\nExec=halvio\nX-GNOME-Autostart-enabled=false\n", false},
        {"hidden only in an action", "[Desktop Entry]\nExec=halvio\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        AutostartLoginItem item(config.path(), QStringLiteral("halvio"));
        write(item.entryPath(), c.contents);
        // The item is copied into the new LaunchAtLogin, so the same entry path the case just
        // wrote is read.
        EXPECT_EQ(LaunchAtLogin(std::make_unique<AutostartLoginItem>(item)).isEnabled(), c.enabled);
    }
    // A folder where the entry should be is not an entry, and is not replaced.
    QTemporaryDir config;
    AutostartLoginItem item(config.path(), QStringLiteral("halvio"));
    // With a folder at the entry path, the state reads as off, setEnabled(true) fails, and the
    // folder is left in place.
    QDir().mkpath(item.entryPath());
    LaunchAtLogin launch(std::make_unique<AutostartLoginItem>(item));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_FALSE(launch.setEnabled(true));
    EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}

TEST(LaunchAtLogin, AFailedWriteRevertsTheSwitch)
{
    // The autostart folder cannot be made: a file holds its name. (A
    // read-only folder would not stop the root user the tests run as.)
    QTemporaryDir config;
    // A plain file named "autostart" makes creating the autostart folder fail, whoever runs the
    // test.
    write(config.filePath(QStringLiteral("autostart")), "not a folder");
    LaunchAtLogin launch(std::make_unique<AutostartLoginItem>(config.path(), QStringLiteral("halvio")));
    QSignalSpy changed(&launch, &LaunchAtLogin::enabledChanged);
    // setEnabled reports the failure, and isEnabled reads false again afterwards.
    EXPECT_FALSE(launch.setEnabled(true));
    EXPECT_FALSE(launch.isEnabled());
    // It showed the new value, then fell back.
    EXPECT_EQ(changed.size(), 2);
}

// The app model over a temporary home, a real settings file and a temporary
// XDG config folder.
class SettingsTest : public ::testing::Test
{
protected:
    // Points HOME at the temporary folder before the model is built, so the model's files, such as
    // agent configs, land under it. The login item factory puts the autostart folder under the
    // temporary home's .config. The destructor restores the saved HOME.
    SettingsTest()
    {
        registerHalvioViews();
        qputenv("HOME", home.path().toUtf8());
        services.makeLoginItem = [this] {
            return std::make_unique<AutostartLoginItem>(home.filePath(QStringLiteral(".config")), QStringLiteral("/usr/bin/halvio"));
        };
        model = std::make_unique<AppModel>(services);
    }

    ~SettingsTest() override { qputenv("HOME", savedHome); }

    QString settingsFile() const { return home.filePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf")); }
    // What a fresh store reads from the file.
    QVariant stored(const QString &key) const { return SettingsDefaults(settingsFile()).object(key); }
    SettingsActions &actions() const { return *model->settingsActions(); }

    // Declared first, so it is read from the environment before the constructor body replaces
    // HOME.
    QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir home;
    // Uses the same path that settingsFile() returns, so stored() can open a second store on that
    // file and show what actually reached disk.
    SettingsDefaults defaults {home.filePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf"))};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    AppServices services {defaults, clock, scheduler, feedback, Paths(home.filePath(QStringLiteral(".local/share/halvio")))};
    std::unique_ptr<AppModel> model;
};

TEST_F(SettingsTest, EveryKeyIsTypeCheckedAndNothingBadIsWritten)
{
    // The full key list has 20 entries; adding or removing a preference changes this count.
    EXPECT_EQ(SettingsActions::keys().size(), 20);
    const QByteArray before = readAll(settingsFile());
    const struct {
        const char *key;
        const char *text;
    } refused[] = {
        {"openOnHover", "yes"},      {"openOnHover", "1"},        {"hoverDelay", "abc"},
        {"hoverDelay", "0.7"},       {"hoverDelay", "nan"},       {"fullChargeTarget", "82"},
        {"fullChargeTarget", "90%"}, {"keepAwakeMode", "sometimes"}, {"noSuchKey", "true"},
        {"launchAtLogin", ""},
    };
    // Every refused text must return an error that names its key: non-boolean text for a switch,
    // "abc", "0.7" and "nan" for hoverDelay, "82" and "90%" for fullChargeTarget, an unknown mode,
    // an unknown key, and empty text.
    for (const auto &c : refused) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const auto error = actions().setFromText(QString::fromLatin1(c.key), QString::fromLatin1(c.text));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(QString::fromLatin1(c.key))) << qPrintable(*error);
    }
    // After all the refusals the settings file is byte-for-byte what it was, so a refusal writes
    // nothing.
    EXPECT_EQ(readAll(settingsFile()), before);

    const struct {
        const char *key;
        const char *text;
        QJsonValue value;
    } accepted[] = {
        {"hoverDelay", "0.25", 0.25},       {"fullChargeTarget", "85", 85},    {"keepAwakeMode", "always", QStringLiteral("always")},
        {"openOnHover", "false", false},    {"automaticallyChecks", "false", false}, {"lyricsPanelVisible", "true", true},
    };
    // Each accepted text returns no error and value() gives the typed JSON value. A fresh read of
    // the file gives the same value, compared through its text form so the stored variant's type
    // need not match the JSON type.
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_FALSE(actions().setFromText(key, QString::fromLatin1(c.text)));
        EXPECT_EQ(actions().value(key), c.value);
        EXPECT_EQ(QJsonValue::fromVariant(stored(key)).toVariant().toString(), c.value.toVariant().toString());
    }
}

TEST_F(SettingsTest, ChangesReachTheManagersTheyDrive)
{
    // notificationAlertsEnabled starts and stops the alert manager's banner reader as it is
    // switched.
    NotificationBannerReader *reader = model->alerts()->bannerReader();
    EXPECT_FALSE(actions().setFromText(QStringLiteral("notificationAlertsEnabled"), QStringLiteral("true")));
    EXPECT_TRUE(reader->isRunning());
    EXPECT_FALSE(actions().setFromText(QStringLiteral("notificationAlertsEnabled"), QStringLiteral("false")));
    EXPECT_FALSE(reader->isRunning());

    // Turning on launchAtLogin writes the autostart entry under the temporary home's .config, and
    // the model's state JSON reports true under settings.
    EXPECT_FALSE(actions().setFromText(QStringLiteral("launchAtLogin"), QStringLiteral("true")));
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral(".config/autostart/com.morrowfen.halvioapp.desktop"))));
    EXPECT_EQ(model->stateJson().value(QStringLiteral("settings")).toObject().value(QStringLiteral("launchAtLogin")), true);

    // automaticallyChecks set by text reaches the update manager the model owns.
    EXPECT_FALSE(actions().setFromText(QStringLiteral("automaticallyChecks"), QStringLiteral("false")));
    EXPECT_FALSE(model->updates()->automaticallyChecks());
}

TEST_F(SettingsTest, AHookInstallerFailureIsShownAndChangesNothing)
{
    // Codex already runs its own notify command: the installer refuses.
    const QString codex = home.filePath(QStringLiteral(".codex/config.toml"));
    write(codex, "notify = [\"my-notifier\"]\n");
    // With a notify command already in the agent's config, toggling that hook sets hookError,
    // leaves the config untouched, and hooksInstalled stays false.
    actions().toggleHook(QStringLiteral("codex"));
    EXPECT_FALSE(actions().hookError().isEmpty());
    EXPECT_EQ(readAll(codex), QByteArray("notify = [\"my-notifier\"]\n"));
    EXPECT_EQ(model->agents()->hooksInstalled().value(AgentKind::codex), false);

    // The next success clears it; the installed state follows the files.
    actions().toggleHook(QStringLiteral("claude"));
    EXPECT_TRUE(actions().hookError().isEmpty());
    EXPECT_EQ(model->agents()->hooksInstalled().value(AgentKind::claude), true);
    // A second toggle of the same hook removes it, and hooksInstalled follows back to false.
    actions().toggleHook(QStringLiteral("claude"));
    EXPECT_EQ(model->agents()->hooksInstalled().value(AgentKind::claude), false);
}

TEST_F(SettingsTest, AboutButtonsOpenTheMakersAddressesAndCopyOnlyTheAddress)
{
    QList<QUrl> opened;
    // openUrl is replaced with a recorder, so the three buttons' URLs are checked in order without
    // opening anything.
    actions().openUrl = [&](const QUrl &url) { opened.append(url); };
    actions().openMail();
    actions().openAppsPage();
    actions().openWebsite();
    EXPECT_EQ(opened, (QList<QUrl> {Developer::mailURL(), Developer::appsPage(), Developer::website()}));

    // An image goes on the clipboard first, so the checks show copyAddress replaces the whole
    // clipboard contents with plain text, leaving no image beside the address.
    QGuiApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_ARGB32));
    actions().copyAddress();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), Developer::contactAddress());
    EXPECT_FALSE(copied->hasImage());
    EXPECT_FALSE(copied->text().startsWith(QStringLiteral("mailto:")));
}

// A fixed "now" keeps the results independent of the real clock. Each case subtracts secondsAgo
// from it, for example 3 * 86400 seconds gives "3 days ago".
TEST(SettingsActionsText, LastCheckedReadsRelativeToNow)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {0, "now"},           {1, "1 second ago"},      {300, "5 minutes ago"}, {3600, "1 hour ago"},
        {86400, "yesterday"}, {3 * 86400, "3 days ago"}, {8 * 86400, "last week"}, {400 * 86400, "last year"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SettingsActions::relativeText(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.text));
    }
}

// The window itself, driven from the keyboard.
class SettingsViewTest : public SettingsTest
{
protected:
    // Runs after the SettingsTest constructor, so the model exists. Its objects are set as initial
    // properties before setSource because the QML reads them as it is created. The ASSERT on Ready
    // stops the test with the first QML error.
    void SetUp() override
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({
            {QStringLiteral("settings"), QVariant::fromValue(model->settings())},
            {QStringLiteral("calendar"), QVariant::fromValue(model->calendar())},
            {QStringLiteral("hud"), QVariant::fromValue(model->hud())},
            {QStringLiteral("alerts"), QVariant::fromValue(model->alerts())},
            {QStringLiteral("agents"), QVariant::fromValue(model->agents())},
            {QStringLiteral("updates"), QVariant::fromValue(model->updates())},
            {QStringLiteral("actions"), QVariant::fromValue(model->settingsActions())},
        });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Halvio/settings/SettingsView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << qPrintable(view.errors().value(0).toString());
        view.resize(520, 680);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Looks up a control by objectName under the root object. A missing name is recorded as a
    // failure that includes the name, and null is returned so callers can ASSERT on it.
    QQuickItem *item(const char *name)
    {
        auto *found = view.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Focuses a control and presses Space on it, as a keyboard user would.
    void press(const char *name)
    {
        QQuickItem *control = item(name);
        ASSERT_TRUE(control);
        // Gives focus with the Tab reason, the same way Tab would, before Space activates the
        // control.
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Space);
    }

    QQuickView view;
};

TEST_F(SettingsViewTest, ATogglePressedInTheWindowReachesTheFile)
{
    // In a fresh settings file openOnHover starts as true.
    ASSERT_TRUE(model->settings()->openOnHover());
    press("openOnHoverSwitch");
    EXPECT_FALSE(model->settings()->openOnHover());
    EXPECT_EQ(stored(QStringLiteral("openOnHover")).toBool(), false);
    // A new AppSettings over a new store on the same file shows that the value survives a reload,
    // not only that the live model holds it.
    SettingsDefaults fresh(settingsFile());
    EXPECT_EQ(AppSettings(fresh).openOnHover(), false);
    press("openOnHoverSwitch");
    EXPECT_EQ(stored(QStringLiteral("openOnHover")).toBool(), true);

    // The slider from the keyboard, in steps of 0.05.
    QQuickItem *slider = item("hoverDelaySlider");
    slider->forceActiveFocus(Qt::TabFocusReason);
    // Starting from the default delay of 0.1, which the next test also reads, one Right press
    // gives 0.15.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_NEAR(stored(QStringLiteral("hoverDelay")).toDouble(), 0.15, 1e-9);
}

TEST_F(SettingsViewTest, ConditionalRowsFollowTheirPreferences)
{
    const struct {
        const char *row;
        const char *key;
        const char *property;
        const char *off;
        const char *on;
    } cases[] = {
        {"hoverDelayRow", "openOnHover", "visible", "false", "true"},
        {"chargedAtRow", "fullChargeAlert", "visible", "false", "true"},
        {"keepDisplayAwakeRow", "keepAwakeMode", "enabled", "off", "always"},
    };
    // Each row's property follows its key: "visible" for the two rows driven by switches, and
    // "enabled" for the keep-display-awake row, which stays shown but is disabled while
    // keepAwakeMode is off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QQuickItem *row = item(c.row);
        ASSERT_TRUE(row);
        actions().setFromText(QString::fromLatin1(c.key), QString::fromLatin1(c.off));
        EXPECT_FALSE(row->property(c.property).toBool());
        actions().setFromText(QString::fromLatin1(c.key), QString::fromLatin1(c.on));
        EXPECT_TRUE(row->property(c.property).toBool());
    }
    // Hidden or disabled rows keep their values.
    EXPECT_NEAR(model->settings()->hoverDelay(), 0.1, 1e-9);
    EXPECT_EQ(model->settings()->fullChargeTarget(), 100);
}

TEST_F(SettingsViewTest, HookErrorsShowInRedAndLastCheckedAppearsAfterACheck)
{
    // Writing an agent config that already has its own notify command makes the install triggered
    // by the button fail, as in the model-level test.
    write(home.filePath(QStringLiteral(".codex/config.toml")), "notify = [\"my-notifier\"]\n");
    QQuickItem *error = item("hookError");
    EXPECT_FALSE(error->isVisible());
    press("codexHookButton");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), actions().hookError());
    // The error text is shown in an exact red, and the button still reads Install because nothing
    // was installed.
    EXPECT_EQ(error->property("color").value<QColor>(), QColor(QStringLiteral("#e5484d")));
    EXPECT_EQ(item("codexHookButton")->property("text").toString(), QStringLiteral("Install"));

    QQuickItem *lastChecked = item("lastCheckedLabel");
    EXPECT_FALSE(lastChecked->isVisible());
    // The manual clock does not move during the check, so lastChecked equals now and relativeText
    // with zero seconds gives "now", hence "Last checked now".
    press("checkNowButton");
    EXPECT_TRUE(lastChecked->isVisible());
    EXPECT_EQ(lastChecked->property("text").toString(), QStringLiteral("Last checked now"));
}

TEST_F(SettingsViewTest, TabWalksTheControlsInOrderAndEscapeCloses)
{
    // Tab order from the launch switch runs to the openOnHover switch, then to the hover delay
    // slider. Escape pressed while a control has focus hides the window.
    item("launchAtLoginSwitch")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(item("openOnHoverSwitch")->hasActiveFocus());
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(item("hoverDelaySlider")->hasActiveFocus());

    item("openOnHoverSwitch")->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

} // namespace
