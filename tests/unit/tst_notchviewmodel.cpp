#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "dev/XcodeBuildMonitor.h"
#include "hud/HUDManager.h"
#include "music/MusicManager.h"
#include "notch/NotchViewModel.h"
#include "power/BatteryManager.h"
#include "support/FakeFeedback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace {
ScreenInfo screen(const QRectF &frame, const QRectF &available)
{
    ScreenInfo info;
    info.frame = frame;
    info.availableFrame = available;
    return info;
}

// The whole model over fakes: managers are driven through their setters.
struct NotchFixture {
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    QTemporaryDir dataHome;
    AppModel app{AppServices{defaults, clock, scheduler, feedback, Paths(dataHome.path())}};
    NotchViewModel &notch = *app.notch();
    AppSettings &settings = *app.settings();

    NotchFixture()
    {
        // A 1920 × 1080 screen with a 32-point top panel: the notch is 185 × 32.
        notch.configure(screen(QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048)));
    }

    // A point inside the closed notch, and one far away from it.
    static QPointF onNotch() { return {960, 10}; }
    static QPointF away() { return {200, 700}; }

    void playMusic()
    {
        Track track;
        track.id = QStringLiteral("t1");
        track.title = QStringLiteral("Song");
        app.music()->setTrack(track);
        app.music()->setIsPlaying(true);
    }
    void agentWith(AgentSession::State state)
    {
        // Added to the sessions already there.
        QList<AgentSession> sessions = app.agents()->sessions();
        AgentSession session;
        session.id = QStringLiteral("s%1").arg(sessions.size() + 1);
        session.project = QStringLiteral("api");
        session.state = state;
        sessions.append(session);
        app.agents()->setSessions(sessions);
    }
    void alert()
    {
        NotchAlert alert;
        alert.title = QStringLiteral("Deploy");
        app.alerts()->setCurrentAlert(alert);
    }
};

using Activity = NotchViewModel::Activity;
} // namespace

// Each row switches on one input; together with every row below it, that
// input's rule must win.
TEST(NotchViewModel, ActivityFollowsItsPriority)
{
    struct Rule {
        const char *name;
        Activity activity;
        std::function<void(NotchFixture &)> enable;
    };
    const std::vector<Rule> rules = {
        {"hud", Activity::hud, [](NotchFixture &f) { f.app.hud()->setVisibleKind(HUDKind::volume); }},
        {"alert", Activity::alert, [](NotchFixture &f) { f.alert(); }},
        {"fresh build", Activity::build, [](NotchFixture &f) { f.app.xcode()->setFreshResult(XcodeBuildResult{}); }},
        {"agent finished", Activity::agent,
         [](NotchFixture &f) {
             AgentSession s;
             s.project = QStringLiteral("web");
             f.app.agents()->setJustFinished(s);
         }},
        {"agent needs input", Activity::agent, [](NotchFixture &f) { f.agentWith(AgentSession::State::needsInput); }},
        {"charged", Activity::charged, [](NotchFixture &f) { f.app.battery()->setIsShowingChargedActivity(true); }},
        {"charging", Activity::charging, [](NotchFixture &f) { f.app.battery()->setIsShowingChargingActivity(true); }},
        {"building", Activity::build, [](NotchFixture &f) { f.app.xcode()->setIsBuilding(true); }},
        {"music", Activity::music, [](NotchFixture &f) { f.playMusic(); }},
        {"agent working", Activity::agent, [](NotchFixture &f) { f.agentWith(AgentSession::State::working); }},
    };
    for (size_t winner = 0; winner < rules.size(); ++winner) {
        SCOPED_TRACE(rules[winner].name);
        NotchFixture f;
        // Lower rules first, so a later enable cannot mask an earlier one.
        for (size_t i = rules.size(); i-- > winner;)
            rules[i].enable(f);
        EXPECT_EQ(f.notch.activity(), rules[winner].activity);
    }
}

TEST(NotchViewModel, SwitchesAndTheOpenCardOnlySuppressTheirOwnRules)
{
    NotchFixture f;
    EXPECT_EQ(f.notch.activity(), Activity::none);

    // The HUD shows only while the card is closed.
    f.app.hud()->setVisibleKind(HUDKind::brightness);
    f.playMusic();
    EXPECT_EQ(f.notch.activity(), Activity::hud);
    f.notch.open(NotchViewModel::Tab::home);
    EXPECT_EQ(f.notch.activity(), Activity::music);
    f.notch.close();
    f.app.hud()->setVisibleKind(std::nullopt);

    // Charging switched off falls through to music; a full charge does not.
    f.app.battery()->setIsShowingChargingActivity(true);
    f.settings.setShowChargingActivity(false);
    EXPECT_EQ(f.notch.activity(), Activity::music);
    f.app.battery()->setIsShowingChargedActivity(true);
    EXPECT_EQ(f.notch.activity(), Activity::charged);
    f.app.battery()->setIsShowingChargedActivity(false);

    f.settings.setShowMusicActivity(false);
    EXPECT_EQ(f.notch.activity(), Activity::none);
    f.app.music()->setIsPlaying(false);
    f.settings.setShowMusicActivity(true);
    EXPECT_EQ(f.notch.activity(), Activity::none);
}

TEST(NotchViewModel, ClosedSizeByActivity)
{
    struct Row {
        const char *name;
        std::function<void(NotchFixture &)> setUp;
        QSizeF size;
    };
    const Row rows[] = {
        {"none", [](NotchFixture &) {}, {197, 32}},
        {"music", [](NotchFixture &f) { f.playMusic(); }, {289, 32}},
        {"charging", [](NotchFixture &f) { f.app.battery()->setIsShowingChargingActivity(true); }, {341, 32}},
        {"charged", [](NotchFixture &f) { f.app.battery()->setIsShowingChargedActivity(true); }, {389, 32}},
        {"agent", [](NotchFixture &f) { f.agentWith(AgentSession::State::working); }, {365, 32}},
        {"alert is at least 420 wide and 52 taller", [](NotchFixture &f) { f.alert(); }, {420, 84}},
        {"alert while hovering", [](NotchFixture &f) {
             f.alert();
             f.settings.setOpenOnHover(false);
             f.notch.handleMouse(NotchFixture::onNotch(), false);
         },
         {434, 88}},
        {"peek in click-to-open mode", [](NotchFixture &f) {
             f.settings.setOpenOnHover(false);
             f.notch.handleMouse(NotchFixture::onNotch(), false);
         },
         {211, 36}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NotchFixture f;
        row.setUp(f);
        EXPECT_EQ(f.notch.closedSize(), row.size);
    }
}

TEST(NotchViewModel, HitRectHangsFromTheTopCentre)
{
    NotchFixture f;
    // Closed: the closed size grown by 8 left and right, 6 above and below.
    EXPECT_EQ(f.notch.hitRect(), QRectF(960 - 98.5 - 8, -6, 197 + 16, 32 + 12));
    f.notch.open(std::nullopt);
    EXPECT_EQ(f.notch.hitRect(), QRectF(960 - 349, 0, 698, 32 + 172));

    // On a second screen to the right, the rectangle follows that screen.
    f.notch.configure(screen(QRectF(1920, 0, 2560, 1440), QRectF(1920, 0, 2560, 1440)));
    EXPECT_EQ(f.notch.hitRect(), QRectF(1920 + 1280 - 349, 0, 698, 24 + 172));
}

TEST(NotchViewModel, ConfigureMeasuresTheSimulatedNotch)
{
    struct Row {
        const char *name;
        ScreenInfo screen;
        QSizeF notch;
    };
    const Row rows[] = {
        {"top panel of 32", screen(QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048)), {185, 32}},
        {"top panel of 24", screen(QRectF(0, 0, 1440, 900), QRectF(0, 24, 1440, 876)), {185, 24}},
        {"no top panel", screen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 860)), {185, 24}},
        {"panel only at the bottom of a second screen", screen(QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)), {185, 24}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NotchFixture f;
        QSignalSpy sizeSpy(&f.notch, &NotchViewModel::notchSizeChanged);
        f.notch.configure(row.screen);
        EXPECT_EQ(f.notch.notchSize(), row.notch);
        EXPECT_FALSE(f.notch.hasPhysicalNotch());
        EXPECT_EQ(f.notch.screenFrame(), row.screen.frame);
        EXPECT_EQ(sizeSpy.count(), row.notch == QSizeF(185, 32) ? 0 : 1);
    }

    // A screen that reports a camera notch is measured by its side areas.
    NotchFixture f;
    ScreenInfo notched = screen(QRectF(0, 0, 1512, 982), QRectF(0, 38, 1512, 944));
    notched.topSafeAreaInset = 38;
    notched.auxiliaryTopLeftArea = QRectF(0, 0, 662, 38);
    notched.auxiliaryTopRightArea = QRectF(850, 0, 662, 38);
    f.notch.configure(notched);
    EXPECT_EQ(f.notch.notchSize(), QSizeF(188, 38));
    EXPECT_TRUE(f.notch.hasPhysicalNotch());
}

TEST(NotchViewModel, HoverOpensOnlyAfterTheDelay)
{
    NotchFixture f;
    f.settings.setHoverDelay(0.35);
    // Enter and leave within the delay: nothing opens.
    f.notch.handleMouse(NotchFixture::onNotch(), false);
    f.scheduler.advance(0.3);
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(1);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
    EXPECT_FALSE(f.notch.isHovering());

    // Resting the whole delay opens, with one tap and no peek; moving on the
    // notch meanwhile does not restart the wait.
    f.notch.handleMouse(NotchFixture::onNotch(), false);
    f.scheduler.advance(0.2);
    f.notch.handleMouse(NotchFixture::onNotch() + QPointF(5, 0), false);
    f.scheduler.advance(0.15);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    EXPECT_FALSE(f.notch.isHovering());
    EXPECT_EQ(f.feedback.taps, 1);

    f.settings.setHapticsEnabled(false);
    f.notch.close();
    f.notch.open(std::nullopt);
    EXPECT_EQ(f.feedback.taps, 1);
}

TEST(NotchViewModel, LeavingClosesAfterAShortGraceUnlessKeptOpen)
{
    NotchFixture f;
    int closes = 0;
    f.notch.didClose = [&] { ++closes; };
    f.notch.open(NotchViewModel::Tab::dev);

    // Leave and come back within 0.15 s: stays open.
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(0.1);
    f.notch.handleMouse(QPointF(960, 150), false);
    f.scheduler.advance(1);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);

    // A text field with focus keeps the card open; once focus is gone the
    // next pointer event outside starts the close.
    f.notch.setIsEditingText(true);
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(1);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    f.notch.setIsEditingText(false);
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(0.14);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    f.scheduler.advance(0.01);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
    EXPECT_EQ(closes, 1);

    // A pinned card ignores the pointer leaving; the pin lasts one opening.
    f.notch.open(std::nullopt);
    f.notch.setIsPinned(true);
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(1);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    f.notch.close();
    EXPECT_FALSE(f.notch.isPinned());
    EXPECT_EQ(closes, 2);
    closes = 1;

    // The tab survives closing; closing again does nothing.
    EXPECT_EQ(f.notch.tab(), NotchViewModel::Tab::dev);
    f.notch.close();
    EXPECT_EQ(closes, 1);
}

TEST(NotchViewModel, ClickToOpenModePeeksInsteadOfOpening)
{
    NotchFixture f;
    f.settings.setOpenOnHover(false);
    f.notch.handleMouse(NotchFixture::onNotch(), false);
    f.scheduler.advance(5);
    EXPECT_TRUE(f.notch.isHovering());
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
    f.notch.handleMouse(NotchFixture::away(), false);
    EXPECT_FALSE(f.notch.isHovering());

    // A file drag over the notch opens the shelf at once in either mode.
    f.notch.handleMouse(NotchFixture::onNotch(), true);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    EXPECT_EQ(f.notch.tab(), NotchViewModel::Tab::shelf);
}

TEST(NotchViewModel, OpeningWhileOpenSwitchesTabWithoutATap)
{
    NotchFixture f;
    f.notch.open(NotchViewModel::Tab::home);
    ASSERT_EQ(f.feedback.taps, 1);
    QSignalSpy statusSpy(&f.notch, &NotchViewModel::statusChanged);
    f.notch.open(NotchViewModel::Tab::shelf);
    EXPECT_EQ(f.notch.tab(), NotchViewModel::Tab::shelf);
    EXPECT_EQ(f.feedback.taps, 1);
    EXPECT_EQ(statusSpy.count(), 0);
}

TEST(NotchViewModel, DropTargetOpensTheShelfAndClosingClearsIt)
{
    NotchFixture f;
    f.notch.setIsDropTargeted(true);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    EXPECT_EQ(f.notch.tab(), NotchViewModel::Tab::shelf);

    // Assigning true again re-opens the shelf even from another tab.
    f.notch.setTab(NotchViewModel::Tab::home);
    f.notch.setIsDropTargeted(true);
    EXPECT_EQ(f.notch.tab(), NotchViewModel::Tab::shelf);

    // While targeted, leaving does not close the card.
    f.notch.handleMouse(NotchFixture::away(), false);
    f.scheduler.advance(1);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    f.notch.close();
    EXPECT_FALSE(f.notch.isDropTargeted());
}

TEST(NotchViewModel, PendingTasksDieWithTheModel)
{
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    FakeFeedback feedback;
    {
        AppModel app(AppServices{defaults, clock, scheduler, feedback, Paths(QDir::tempPath() + QStringLiteral("/unused"))});
        app.notch()->configure(screen(QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048)));
        // The calendar's task at midnight waits from the start.
        const int atRest = scheduler.pendingCount();
        app.notch()->handleMouse(NotchFixture::onNotch(), false);
        ASSERT_EQ(scheduler.pendingCount(), atRest + 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(1);
    EXPECT_EQ(feedback.taps, 0);
}
