/*
 * These tests build the whole application model on fake clock, scheduler and feedback, in-memory
 * defaults and a temporary data folder. They check that the keep-awake policy runs on a two-second
 * tick and what it decides from mode and agents, that the banner reader follows the alerts
 * setting, and that lyrics are requested only while enabled. They also check the keys of the state
 * JSON and the lifetime of the settings window. Keep-awake requests are observed through a
 * QSignalSpy on updateRequested, whose arguments are keepAwake, includeDisplay and reason, in that
 * order.
 */
#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "alerts/NotificationBannerReader.h"
#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "notch/NotchViewModel.h"
#include "power/KeepAwakeManager.h"
#include "support/AgentSessions.h"
#include "support/FakeFeedback.h"
#include "support/FakeLyricsClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickView>
#include <QSignalSpy>
#include <QPointer>
#include <QTemporaryDir>

namespace {
// lyricsClient is declared before app, so its null initializer runs first. If the factory runs
// while app is being built, the pointer it stores is not overwritten.
struct AppFixture {
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    QTemporaryDir dataHome;
    FakeLyricsClient *lyricsClient = nullptr;
    AppModel app{services()};

    AppServices services()
    {
        AppServices services{defaults, clock, scheduler, feedback, Paths(dataHome.path())};
        // The factory keeps a raw pointer to each client it creates, so tests can read the fake's
        // requests after ownership has passed to the model.
        services.makeLyricsClient = [this] {
            auto client = std::make_unique<FakeLyricsClient>(scheduler);
            lyricsClient = client.get();
            return client;
        };
        return services;
    }

    void working(const QStringList &projects)
    {
        // Agent sessions are set directly on the monitor as working sessions in the given
        // projects.
        app.agents()->setSessions(workingSessions(projects));
    }
};

struct Request {
    bool keepAwake;
    bool includeDisplay;
    QString reason;
};

Request lastRequest(const QSignalSpy &spy)
{
    const QList<QVariant> args = spy.last();
    return {args.at(0).toBool(), args.at(1).toBool(), args.at(2).toString()};
}
} // namespace

TEST(AppModel, KeepAwakePolicyRunsAtStartAndEveryTwoSeconds)
{
    AppFixture f;
    QSignalSpy spy(f.app.keepAwake(), &KeepAwakeManager::updateRequested);
    // start sends one request at once, at time 0.
    f.app.start();
    ASSERT_EQ(spy.count(), 1);

    f.scheduler.advance(1.9);
    EXPECT_EQ(spy.count(), 1);
    f.scheduler.advance(0.1);
    EXPECT_EQ(spy.count(), 2);
    // Advancing from 2.0 to 8.0 adds ticks at 4, 6 and 8, for 5 in all.
    f.scheduler.advance(6);
    EXPECT_EQ(spy.count(), 5);
    const Request request = lastRequest(spy);
    // With default settings and no agents the request neither keeps the machine nor the display
    // awake, and it carries the generic reason.
    EXPECT_FALSE(request.keepAwake);
    EXPECT_FALSE(request.includeDisplay);
    EXPECT_EQ(request.reason, QStringLiteral("Halvio: keep awake"));

    // A change of mode or agents reaches the manager on the next tick.
    f.working({QStringLiteral("api")});
    f.app.settings()->setKeepDisplayAwake(true);
    // The change is picked up at the tick at 10.0.
    f.scheduler.advance(2);
    EXPECT_TRUE(lastRequest(spy).keepAwake);
    EXPECT_TRUE(lastRequest(spy).includeDisplay);
}

TEST(AppModel, KeepAwakeDecisionAndReasonByModeAndAgents)
{
    using Mode = KeepAwakeManager::Mode;
    // The reason names the working projects, joined by ", ", even when the mode is off. Only the
    // keepAwake decision depends on both mode and agents.
    const struct {
        const char *name;
        Mode mode;
        QStringList projects;
        bool keepAwake;
        const char *reason;
    } rows[] = {
        {"off, agents working", Mode::off, {QStringLiteral("api")}, false, "Halvio: agent working in api"},
        {"while agents work, none", Mode::whileAgentsWork, {}, false, "Halvio: keep awake"},
        {"while agents work, two", Mode::whileAgentsWork, {QStringLiteral("api"), QStringLiteral("web")}, true,
         "Halvio: agent working in api, web"},
        {"always, none", Mode::always, {}, true, "Halvio: keep awake"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AppFixture f;
        f.app.settings()->setKeepAwakeMode(row.mode);
        f.working(row.projects);
        // The spy is created after setup, so it counts only the request sent by the explicit
        // update.
        QSignalSpy spy(f.app.keepAwake(), &KeepAwakeManager::updateRequested);
        f.app.updateKeepAwake();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(lastRequest(spy).keepAwake, row.keepAwake);
        EXPECT_EQ(lastRequest(spy).reason, QString::fromUtf8(row.reason));
    }
}

TEST(AppModel, StartRunsTheBannerReaderOnlyWithAlertsOn)
{
    for (bool alertsOn : {true, false}) {
        SCOPED_TRACE(alertsOn);
        AppFixture f;
        // The setting is applied before start, so start sees it.
        f.app.settings()->setNotificationAlertsEnabled(alertsOn);
        f.app.start();
        EXPECT_EQ(f.app.alerts()->bannerReader()->isRunning(), alertsOn);
        // Afterwards the reader follows the setting.
        f.app.settings()->setNotificationAlertsEnabled(!alertsOn);
        EXPECT_EQ(f.app.alerts()->bannerReader()->isRunning(), !alertsOn);
    }
}

TEST(AppModel, ANewTrackAsksForLyricsOnlyWhileLyricsAreOn)
{
    AppFixture f;
    Track first;
    first.id = QStringLiteral("1");
    first.title = QStringLiteral("First");
    Track second = first;
    // The copy differs only in id, so the request can be traced to the second track.
    second.id = QStringLiteral("2");

    f.app.settings()->setLyricsEnabled(false);
    f.app.music()->onTrackChange(first);
    // With lyrics off, a track change requests nothing and the lyrics stay idle.
    EXPECT_TRUE(f.lyricsClient->requested.empty());
    EXPECT_EQ(f.app.lyrics()->state(), LyricsManager::State::idle);

    f.app.settings()->setLyricsEnabled(true);
    f.app.music()->onTrackChange(second);
    ASSERT_EQ(f.lyricsClient->requested.size(), 1u);
    EXPECT_EQ(f.lyricsClient->requested.front().id, QStringLiteral("2"));
    EXPECT_EQ(f.app.lyrics()->state(), LyricsManager::State::loading);

    // The end of playback takes the lyrics back to idle.
    f.app.music()->onTrackChange(std::nullopt);
    EXPECT_EQ(f.app.lyrics()->state(), LyricsManager::State::idle);
}

TEST(AppModel, StateHasEveryManagerAndAllSettings)
{
    AppFixture f;
    const QJsonObject state = f.app.stateJson();
    for (const char *key : {"status", "tab", "activity", "isHovering", "closedSize", "notchSize", "hasPhysicalNotch", "hitRect",
                            "screenFrame", "settings", "music", "lyrics", "battery", "calendar", "shelf", "hud", "alerts",
                            "reflect", "agents", "xcode", "keepAwake", "devServers", "updates"})
        EXPECT_TRUE(state.contains(QString::fromLatin1(key))) << key;
    // The settings object must hold exactly 19 entries, so adding or removing a setting means
    // changing this count.
    EXPECT_EQ(state.value(QStringLiteral("settings")).toObject().size(), 19);
    EXPECT_EQ(state.value(QStringLiteral("status")).toString(), QStringLiteral("closed"));
}

TEST(AppDelegate, SettingsClosesTheCardAndReusesOneWindow)
{
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FakeFeedback feedback;
    QTemporaryDir dataHome;
    AppDelegate delegate(AppServices{defaults, clock, scheduler, feedback, Paths(dataHome.path())});
    // The notch is opened first so the test can check that showing settings closes it.
    delegate.model().notch()->open(NotchViewModel::Tab::dev);

    delegate.showSettings();
    QQuickView *window = delegate.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Halvio Settings"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.model().notch()->status(), NotchViewModel::Status::closed);

    // Shown again while open: the same window. Closed: released, and built
    // afresh next time.
    delegate.showSettings();
    EXPECT_EQ(delegate.settingsWindow(), window);
    // The QPointer becomes null once the window is deleted.
    QPointer<QQuickView> closed(window);
    window->close();
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    // Closing the window clears settingsWindow at once, but the deletion itself is deferred.
    // Delivering the pending DeferredDelete events completes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    delegate.showSettings();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
}
