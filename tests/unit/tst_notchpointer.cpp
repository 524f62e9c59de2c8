// The notch panel's pointer following on a fake window system and the manual
// scheduler: at rest nothing polls; the poll runs only while the card is
// open, the pointer rests on the notch or a drag is over it.
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Paths.h"
#include "base/Scheduler.h"
#include "notch/DesktopIntegration.h"
#include "notch/NotchPanel.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "support/FakeFeedback.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {
// Stands in for the window system: each pointer() query is counted, so a test can show the
// controller never read the pointer at all.
class FakeDesktop final : public DesktopIntegration
{
public:
    // Both references point into PointerFixture, so tests move the pointer by assigning the
    // fixture's field and read the count there; the fixture must outlive this object.
    explicit FakeDesktop(Pointer &pointer, int &queries)
        : m_pointer(pointer)
        , m_queries(queries)
    {
    }
    void setInputRegion(QWindow &, const QRect &) override { }
    void ignoreDesktopCrossings() override { }
    Pointer pointer() const override
    {
        // Allowed in a const method because m_queries is a reference; the at-rest test checks this
        // count stays unchanged.
        ++m_queries;
        return m_pointer;
    }
    quintptr activeWindow() const override { return 0; }
    void activateWindow(quintptr) override { }

private:
    Pointer &m_pointer;
    int &m_queries;
};

struct PointerFixture {
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    QTemporaryDir home;
    AppModel model{AppServices{defaults, clock, scheduler, feedback, Paths(home.path())}};
    // Starts at (10, 500), off the notch, with no button held, so a fresh fixture is at rest.
    DesktopIntegration::Pointer pointer{QPointF(10, 500), false};
    int queries = 0;
    // Declared after pointer and queries, so the references handed to FakeDesktop already refer to
    // built members, since members initialize in declaration order.
    NotchWindowController controller{model, scheduler, nullptr, std::make_unique<FakeDesktop>(pointer, queries)};
    NotchViewModel &notch = *model.notch();

    QPointF onNotch() const { return notch.hitRect().center(); }
    QPointF elsewhere() const { return notch.hitRect().bottomRight() + QPointF(120, 200); }
    // The pointer goes somewhere; the panel hears of it only when it is on
    // the notch (its input region), as on X11.
    void move(QPointF to, bool button = false)
    {
        // Checked before the assignment, so a move that leaves the notch still emits once, letting
        // the controller see the exit; a move between two off-notch points emits nothing.
        const bool wasOn = notch.hitRect().contains(pointer.position);
        pointer = {to, button};
        if (wasOn || notch.hitRect().contains(to))
            Q_EMIT controller.panel()->pointerActivity();
    }
};
} // namespace

TEST(NotchPointer, AtRestNothingWakesWhereverThePointerMoves)
{
    PointerFixture f;
    const int queriesAtStart = f.queries;
    // 400 moves 0.15 s apart cover 60 s, with a button held on every fifth move; none reaches the
    // notch, so pointerActivity is never emitted.
    for (int i = 0; i < 400; ++i) {
        f.move(f.elsewhere() + QPointF(i % 37, i % 11), i % 5 == 0);
        f.scheduler.advance(0.15);
    }
    EXPECT_FALSE(f.controller.isPolling());
    EXPECT_EQ(f.controller.pollTicks(), 0u);
    // Compared with the count after construction rather than zero, so any queries made while
    // building the controller do not affect the check.
    EXPECT_EQ(f.queries, queriesAtStart);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
}

TEST(NotchPointer, ThePollRunsOnlyWhileSomethingNeedsThePointer)
{
    struct Row {
        const char *name;
        std::function<void(PointerFixture &)> begin;
        std::function<void(PointerFixture &)> end;
    };
    const Row rows[] = {
        {"resting on the notch (which opens the card), then leaving",
         [](PointerFixture &f) { f.move(f.onNotch()); },
         [](PointerFixture &f) { f.move(f.elsewhere()); }},
        {"opened from a script, then closed",
         [](PointerFixture &f) {
             // Pinned so the card stays open although the pointer rests off it.
             f.notch.open(std::nullopt);
             f.notch.setIsPinned(true);
         },
         [](PointerFixture &f) { f.notch.close(); }},
        {"a file drag over the notch",
         [](PointerFixture &f) { f.controller.panel()->setFileDragActive(true); },
         [](PointerFixture &f) { f.controller.panel()->setFileDragActive(false); }},
        {"hovering with hover-to-open off",
         [](PointerFixture &f) {
             // With hover-to-open off, resting on the notch only peeks, yet the poll must still
             // run.
             f.model.settings()->setOpenOnHover(false);
             f.move(f.onNotch());
         },
         [](PointerFixture &f) { f.move(f.elsewhere()); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PointerFixture f;
        row.begin(f);
        // Polling must begin at once, before any time passes.
        EXPECT_TRUE(f.controller.isPolling());
        f.scheduler.advance(0.1);
        const quint64 ticks = f.controller.pollTicks();
        f.scheduler.advance(0.3);
        // Counting from 0.1 s in, 0.3 s more must add exactly two ticks, which fixes how often the
        // poll fires.
        EXPECT_EQ(f.controller.pollTicks(), ticks + 2);
        row.end(f);
        // One second covers the close grace and any last tick; after it the poll must have stopped
        // and the card be closed.
        f.scheduler.advance(1.0);
        EXPECT_FALSE(f.controller.isPolling());
        EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
        const quint64 stopped = f.controller.pollTicks();
        // Ten more seconds without a tick show no timer was left running.
        f.scheduler.advance(10.0);
        EXPECT_EQ(f.controller.pollTicks(), stopped);
    }
}

TEST(NotchPointer, RestingOpensTheCardAndTheFirstPressElsewhereClosesIt)
{
    PointerFixture f;
    f.move(f.onNotch());
    // Waiting just past the hover delay opens the card.
    f.scheduler.advance(f.model.settings()->hoverDelay() + 0.01);
    ASSERT_EQ(f.notch.status(), NotchViewModel::Status::open);

    // Off the card the poll sees the buttons of every window.
    f.pointer = {QPointF(5, 590), false};
    // Without the pin, the pointer being off the card would close it before the press is tested.
    f.notch.setIsPinned(true); // keeps it open while the pointer is away
    f.scheduler.advance(0.6);
    ASSERT_EQ(f.notch.status(), NotchViewModel::Status::open);
    f.pointer.buttonPressed = true;
    f.scheduler.advance(0.15);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
    f.scheduler.advance(0.3);
    EXPECT_FALSE(f.controller.isPolling());
}

TEST(NotchPointer, AButtonHeldWhenTheCardOpensIsNotANewPress)
{
    PointerFixture f;
    // The button is already held when the card opens.
    f.pointer = {QPointF(5, 590), true};
    f.notch.open(std::nullopt);
    f.notch.setIsPinned(true);
    f.scheduler.advance(0.5);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::open);
    // Only a release followed by a fresh press closes the card; the held button left it open at
    // the check above.
    f.pointer.buttonPressed = false;
    f.scheduler.advance(0.15);
    f.pointer.buttonPressed = true;
    f.scheduler.advance(0.15);
    EXPECT_EQ(f.notch.status(), NotchViewModel::Status::closed);
}
