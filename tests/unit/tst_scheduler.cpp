/*
 * Drives the manual scheduler over a manual clock. Tasks run in due-time order, with ties in the
 * order they were added. The clock steps to each task's due time as it runs and ends at the full
 * advance. A task runs only while its TaskHandle is alive, not cancelled and not overwritten.
 * Repeating timers, a task that reschedules through its own handle, the event-loop scheduler's
 * cancel and the manual clock's wall time are covered as well.
 */
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(ManualScheduler, RunsDueTasksInOrderOfDueTimeAndAdvancesTheClock)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QStringList log;
    // Each handle is kept in a local because dropping a handle cancels its task, as the next test
    // shows.
    TaskHandle late = scheduler.after(0.5, [&] { log << QStringLiteral("late@%1").arg(clock.monotonicSeconds()); });
    TaskHandle early = scheduler.after(0.2, [&] { log << QStringLiteral("early@%1").arg(clock.monotonicSeconds()); });
    TaskHandle tie = scheduler.after(0.2, [&] { log << QStringLiteral("tie"); });

    // At 0.19 s nothing is due yet, and the task due at 0.2 is still pending.
    scheduler.advance(0.19);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(early.isPending());

    // Advancing 0.4 more reaches 0.59. The early task runs with the clock at 0.2, then the tie
    // runs because it was added after early, then late runs at 0.5. The clock ends at 0.59, not at
    // the last due time.
    scheduler.advance(0.4);
    EXPECT_EQ(log, (QStringList{QStringLiteral("early@0.2"), QStringLiteral("tie"), QStringLiteral("late@0.5")}));
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 0.59);
    EXPECT_FALSE(early.isPending());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(ManualScheduler, CancelledOrDroppedTasksNeverRun)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int runs = 0;
    TaskHandle cancelled = scheduler.after(1, [&] { ++runs; });
    cancelled.cancel();
    {
        // A task held by an owner dies with the owner.
        TaskHandle dropped = scheduler.after(1, [&] { ++runs; });
    }
    // Assigning a new handle over "replaced" cancels its 1 s task, so only the 2 s task runs and
    // runs ends at 10, not 11.
    TaskHandle replaced = scheduler.after(1, [&] { ++runs; });
    replaced = scheduler.after(2, [&] { runs += 10; });

    scheduler.advance(5);
    EXPECT_EQ(runs, 10);
}

TEST(ManualScheduler, RepeatingTimerFiresEveryIntervalUntilCancelled)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QList<double> times;
    // A task from every(2.0) fires at 2, 4 and 6 within 6.5 s and stays pending after each firing,
    // unlike a task from after().
    TaskHandle timer = scheduler.every(2.0, [&] { times << clock.monotonicSeconds(); });

    scheduler.advance(6.5);
    EXPECT_EQ(times, (QList<double>{2.0, 4.0, 6.0}));
    EXPECT_TRUE(timer.isPending());

    timer.cancel();
    scheduler.advance(10);
    EXPECT_EQ(times.size(), 3);
}

TEST(ManualScheduler, ATaskMayReplaceItsOwnHandleWhileRunning)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    TaskHandle handle;
    int runs = 0;
    // The running task overwrites the very handle that owns it. The new task is due at 2 s, within
    // the 3 s advance, so runs reaches 2.
    handle = scheduler.after(1, [&] {
        ++runs;
        handle = scheduler.after(1, [&] { ++runs; });
    });
    scheduler.advance(3);
    EXPECT_EQ(runs, 2);
}

TEST(EventLoopScheduler, RunsOnTheEventLoopAndHonoursCancel)
{
    EventLoopScheduler scheduler;
    bool ran = false;
    bool cancelledRan = false;
    // Both tasks are due at once, but cancelling before control returns to the event loop keeps
    // the first one from ever running.
    TaskHandle cancelled = scheduler.after(0, [&] { cancelledRan = true; });
    TaskHandle task = scheduler.after(0, [&] { ran = true; });
    cancelled.cancel();

    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(task.isPending());
}

// advance moves both wall time and monotonic time, while setNow moves only wall time, so monotonic
// seconds stay at 90 after the one-day jump.
TEST(ManualClock, WallClockFollowsAdvance)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    ManualClock clock(start);
    clock.advance(90);
    EXPECT_EQ(clock.now(), start.addSecs(90));
    clock.setNow(start.addDays(1));
    EXPECT_EQ(clock.now(), start.addDays(1));
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 90);
}
