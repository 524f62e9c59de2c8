// The agent and battery views loaded with managers in known states, checked
// for the texts and colours they show.
#include "agents/AgentMonitor.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Paths.h"
#include "base/Scheduler.h"
#include "power/BatteryManager.h"
#include "power/KeepAwakeManager.h"
#include "power/PowerSource.h"
#include "support/FakeFeedback.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>


namespace {

// Takes every inhibitor it is asked for.
class GrantingAssertions final : public PowerAssertions
{
public:
    // Hands out 1, 2, 3 and so on by pre-incrementing, so no request is refused and no returned id
    // is 0; release keeps no record.
    quint32 create(Kind, const QString &) override { return ++m_next; }
    void release(quint32) override { }

private:
    quint32 m_next = 0;
};

// Members are built in declaration order: settings reads the in-memory defaults, the scheduler
// wraps the manual clock, and services bundles them with a path inside the temporary home, so no
// real settings or folders are touched.
class NotchViewsTest : public ::testing::Test
{
protected:
    NotchViewsTest()
    {
        // Made in the constructor body, once every member exists, because it is handed settings
        // and services.
        monitor = std::make_unique<AgentMonitor>(&settings, services);
    }

    // Creates a view of the Halvio module with its required properties.
    std::unique_ptr<QQuickItem> load(const QString &type, const QVariantMap &properties)
    {
        // Wraps the type name in a one-line QML document that imports the module, so a view is
        // loaded from its registered type with no QML file of its own.
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import Halvio\n%1 {}\n").arg(type).toUtf8(), QUrl());
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // A broken component records a failure and returns an empty pointer, so the caller's
        // ASSERT_TRUE ends the test instead of dereferencing null.
        if (!component.isReady())
            return {};
        // Initial properties are applied before creation completes, which required properties
        // need; setting them after create would be too late.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }

    // Finds a descendant by objectName; a missing one is reported by name and yields an empty
    // string, so one absent child fails its check without crashing the test.
    static QString textOf(QObject *view, const char *name)
    {
        QObject *text = view->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_TRUE(text) << name;
        return text ? text->property("text").toString() : QString();
    }

    // Same lookup as textOf, giving an invalid QColor when the child is missing so only the
    // comparison fails.
    static QColor colorOf(QObject *view, const char *name)
    {
        QObject *text = view->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_TRUE(text) << name;
        return text ? text->property("color").value<QColor>() : QColor();
    }

    // The state began secondsAgo before the real UTC time, not the fixture's manual clock; 74.6
    // gives an offset of -74600 ms, and lastEvent is set to the same instant.
    AgentSession session(const QString &id, AgentKind kind, AgentSession::State state, double secondsAgo = 0) const
    {
        AgentSession s;
        s.id = id;
        s.kind = kind;
        s.project = id;
        s.state = state;
        s.stateSince = QDateTime::currentDateTimeUtc().addMSecs(qint64(-secondsAgo * 1000));
        s.lastEvent = s.stateSince;
        return s;
    }

    QTemporaryDir home;
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    AppServices services {defaults, clock, scheduler, feedback, Paths(home.filePath(QStringLiteral("share")))};
    std::unique_ptr<AgentMonitor> monitor;
    ViewEngine engine;
};

// The expected colours: orange for input needed, green for a finished session and for a battery on
// power.
const QColor orange(QStringLiteral("#ff9f0a"));
const QColor green(QStringLiteral("#30d158"));

// The cases expect fractional seconds to round up and an hours field from 3600 s on: 59.2 s reads
// 1:00, 3599.5 s reads 1:00:00, and 3725 s is 1 h 2 min 5 s, so 1:02:05.
TEST_F(NotchViewsTest, CountdownTextReachesTheViews)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{59.2, "1:00"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}, {75, "1:15"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import QtQml\nimport Halvio\nQtObject { property string text: Format.countdownText(%1) }\n")
                .arg(c.seconds)
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("text").toString(), QString::fromLatin1(c.text));
    }
}

TEST_F(NotchViewsTest, ClosedTrailingWingByCase)
{
    auto view = load(QStringLiteral("AgentClosedTrailing"), {{QStringLiteral("agents"), QVariant::fromValue(monitor.get())}});
    ASSERT_TRUE(view);
    EXPECT_EQ(textOf(view.get(), "text"), QString());

    // Three working: the count, and the time since the earliest began (75 s).
    monitor->setSessions({session(QStringLiteral("a"), AgentKind::codex, AgentSession::State::working, 20),
        session(QStringLiteral("b"), AgentKind::claude, AgentSession::State::working, 74.6),
        session(QStringLiteral("c"), AgentKind::claude, AgentSession::State::working, 5)});
    EXPECT_EQ(textOf(view.get(), "count"), QStringLiteral("3×"));
    EXPECT_TRUE(view->findChild<QObject *>(QStringLiteral("count"))->property("visible").toBool());
    const QString elapsed = textOf(view.get(), "text");
    // The earliest session began 74.6 s ago by the wall clock; rounding up gives 1:15, but time
    // passing before the view reads it can carry it past 75 s to 1:16, so both are accepted.
    EXPECT_TRUE(elapsed == QStringLiteral("1:15") || elapsed == QStringLiteral("1:16")) << elapsed.toStdString();
    // The first working session's colour: Codex blue.
    EXPECT_EQ(colorOf(view.get(), "text").rgba(), QColor::fromRgbF(0.55f, 0.75f, 1.0f).rgba());

    // A session waiting for input wins over working ones.
    auto sessions = monitor->sessions();
    // Appended, not substituted: the three working sessions remain, so this checks precedence
    // rather than replacement.
    sessions.append(session(QStringLiteral("d"), AgentKind::claude, AgentSession::State::needsInput));
    monitor->setSessions(sessions);
    EXPECT_EQ(textOf(view.get(), "text"), QStringLiteral("Input"));
    EXPECT_EQ(colorOf(view.get(), "text"), orange);
    // While the wing shows Input the count is hidden, though three sessions still work.
    EXPECT_FALSE(view->findChild<QObject *>(QStringLiteral("count"))->property("visible").toBool());

    // A finished session wins over everything.
    AgentSession done = session(QStringLiteral("api"), AgentKind::claude, AgentSession::State::idle);
    // The finished session's project, equal to its id here, becomes the text, outranking the
    // waiting session still in the list.
    monitor->setJustFinished(done);
    EXPECT_EQ(textOf(view.get(), "text"), QStringLiteral("api"));
    EXPECT_EQ(colorOf(view.get(), "text"), green);

    monitor->setJustFinished(std::nullopt);
    monitor->setSessions({});
    EXPECT_EQ(textOf(view.get(), "text"), QString());
}

// The expected texts join the agent name with the tool detail or the state; a session found only
// as a process reads busy (estimated), and one needing input shows its detail or a fixed prompt,
// in orange.
TEST_F(NotchViewsTest, SessionRowStatusText)
{
    auto process = session(QStringLiteral("pid:42"), AgentKind::codex, AgentSession::State::working);
    process.source = AgentSession::Source::process;
    process.pid = 42;
    auto tool = session(QStringLiteral("claude:1"), AgentKind::claude, AgentSession::State::working);
    tool.detail = QStringLiteral("Edit");
    auto message = session(QStringLiteral("claude:2"), AgentKind::claude, AgentSession::State::needsInput);
    message.detail = QStringLiteral("Allow Bash?");
    const struct {
        AgentSession session;
        const char *text;
        bool orange;
    } cases[] = {
        {tool, "Claude Code · Edit", false},
        {session(QStringLiteral("claude:3"), AgentKind::claude, AgentSession::State::working), "Claude Code · working", false},
        {process, "Codex · busy (estimated)", false},
        {session(QStringLiteral("codex:1"), AgentKind::codex, AgentSession::State::idle), "Codex · idle", false},
        {session(QStringLiteral("claude:4"), AgentKind::claude, AgentSession::State::needsInput), "Needs your input", true},
        {message, "Allow Bash?", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto row = load(QStringLiteral("AgentSessionRow"), {{QStringLiteral("session"), QVariant::fromValue(c.session)}});
        ASSERT_TRUE(row);
        EXPECT_EQ(textOf(row.get(), "statusText"), QString::fromUtf8(c.text));
        // Only whether the colour is orange is checked, so the other rows' colours are not pinned.
        EXPECT_EQ(colorOf(row.get(), "statusText") == orange, c.orange);
        // Only a working row shows its time.
        EXPECT_EQ(row->findChild<QObject *>(QStringLiteral("elapsed"))->property("visible").toBool(),
            c.session.state == AgentSession::State::working);
    }
}

TEST_F(NotchViewsTest, PanelEmptyStateAndKeepAwakeButton)
{
    // The granting assertions make every inhibitor request the manager makes succeed.
    KeepAwakeManager keepAwake(nullptr, std::make_unique<GrantingAssertions>());
    settings.setKeepAwakeMode(KeepAwakeManager::Mode::off);
    auto panel = load(QStringLiteral("AgentsPanel"),
        {{QStringLiteral("agents"), QVariant::fromValue(monitor.get())},
            {QStringLiteral("keepAwake"), QVariant::fromValue(&keepAwake)},
            {QStringLiteral("settings"), QVariant::fromValue(&settings)}});
    ASSERT_TRUE(panel);

    // Before any hook is reported installed the hint points to Settings; once Claude Code's hooks
    // are marked installed it asks for a session instead, and an idle session then hides the empty
    // state.
    EXPECT_EQ(textOf(panel.get(), "emptyHint"), QStringLiteral("Install the Claude Code hooks in Settings for live status."));
    monitor->setHooksInstalled({{AgentKind::claude, true}, {AgentKind::codex, false}});
    EXPECT_EQ(textOf(panel.get(), "emptyHint"), QStringLiteral("Start a Claude Code session and it shows up here."));
    monitor->setSessions({session(QStringLiteral("a"), AgentKind::claude, AgentSession::State::idle)});
    EXPECT_FALSE(panel->findChild<QObject *>(QStringLiteral("emptyState"))->property("visible").toBool());

    QObject *button = panel->findChild<QObject *>(QStringLiteral("keepAwakeButton"));
    ASSERT_TRUE(button);
    // Both lambdas read again on each call, so every check sees the bindings after the latest
    // change.
    const auto label = [&] { return textOf(panel.get(), "keepAwakeLabel"); };
    const auto tooltip = [&] { return button->property("tooltip").toString(); };
    EXPECT_EQ(label(), QStringLiteral("Sleep allowed"));
    EXPECT_EQ(tooltip(), QStringLiteral("Keep computer awake: Off. Click to change."));

    // Calls the button's cycle method as a click would; starting from off, the modes go while
    // agents work, always, then off again, each stored in settings.
    QMetaObject::invokeMethod(button, "cycle");
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::whileAgentsWork);
    EXPECT_EQ(label(), QStringLiteral("Awake while agents work"));
    EXPECT_EQ(tooltip(), QStringLiteral("Keep computer awake: While agents work. Click to change."));
    // Once the manager is told an agent is working, the label changes from the mode name to the
    // current state.
    keepAwake.update(true, false, QStringLiteral("Halvio: agent working in a"));
    EXPECT_EQ(label(), QStringLiteral("Awake: agent working"));

    QMetaObject::invokeMethod(button, "cycle");
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::always);
    EXPECT_EQ(label(), QStringLiteral("Always awake"));
    QMetaObject::invokeMethod(button, "cycle");
    EXPECT_EQ(settings.keepAwakeMode(), KeepAwakeManager::Mode::off);
    EXPECT_EQ(label(), QStringLiteral("Sleep allowed"));
}

TEST_F(NotchViewsTest, BatteryRingTintAndCentre)
{
    // The ring is bound to this manager, so each setter below reaches the loaded view without
    // reloading it.
    BatteryManager battery(&settings, scheduler, feedback, nullptr);
    auto ring = load(QStringLiteral("BatteryRing"), {{QStringLiteral("battery"), QVariant::fromValue(&battery)}});
    ASSERT_TRUE(ring);
    // On battery, 20 percent gets the low tint and 21 white, so the low tint covers 20 and below;
    // on power the tint is green both at 5 while charging and at 90 while only plugged in, where
    // the centre still shows the number.
    const struct {
        int level;
        bool charging;
        bool pluggedIn;
        QColor tint;
    } cases[] = {
        {20, false, false, QColor(QStringLiteral("#ff453a"))},
        {21, false, false, QColor(Qt::white)},
        {5, true, true, green},
        {90, false, true, green},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        battery.setLevel(c.level);
        battery.setIsCharging(c.charging);
        battery.setIsPluggedIn(c.pluggedIn);
        EXPECT_EQ(ring->property("tint").value<QColor>(), c.tint);
        // The level as a bare number, or the bolt while charging.
        EXPECT_EQ(
            textOf(ring.get(), "centre"), c.charging ? Symbols::glyph(QStringLiteral("bolt.fill")) : QString::number(c.level));
    }
}

} // namespace
