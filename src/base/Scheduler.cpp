/*
 * Implements move-only task handles over a shared TaskState, and two schedulers that run the
 * tasks. One scheduler uses a QTimer per task on the event loop; the other runs tasks only when a
 * test advances its clock. The handle and the scheduler each hold the state. Cancelling clears
 * pending, which both the timer callback and advance() check before firing, so a cancelled task
 * never runs even while its timer or entry still exists. A one-shot task clears pending before its
 * action runs, so the action sees isPending() as false.
 */
#include "base/Scheduler.h"

#include "base/Clock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

void detail::TaskState::fire()
{
    if (!pending)
        return;
    // A one-shot task is marked done before its action runs, so the action may schedule it again
    // or query the handle; a repeating task stays pending.
    if (interval <= 0.0)
        pending = false;
    // Copy: the action may destroy the handle and with it this state's owner.
    auto run = action;
    run();
}

TaskHandle::TaskHandle(std::shared_ptr<detail::TaskState> state)
    : m_state(std::move(state))
{
}

TaskHandle::TaskHandle(TaskHandle &&other) noexcept
    : m_state(std::move(other.m_state))
{
}

TaskHandle &TaskHandle::operator=(TaskHandle &&other) noexcept
{
    // The task this handle held is cancelled before it takes the other's, because reassigning a
    // handle cancels its task.
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

TaskHandle::~TaskHandle()
{
    cancel();
}

void TaskHandle::cancel()
{
    if (m_state) {
        m_state->cancel();
        // Drops this handle's share; the scheduler may still hold the state, which can no longer
        // run.
        m_state.reset();
    }
}

bool TaskHandle::isPending() const
{
    return m_state && m_state->pending;
}

namespace {
// Owns its QTimer through a raw pointer. release() stops the timer and passes it to deleteLater,
// and nulling the pointer makes a second release do nothing.
class TimerTaskState final : public detail::TaskState
{
public:
    ~TimerTaskState() override { release(); }
    void cancel() override
    {
        TaskState::cancel();
        release();
    }
    void release()
    {
        if (timer) {
            timer->stop();
            // The state may go away inside the timer's own timeout signal.
            timer->deleteLater();
            timer = nullptr;
        }
    }
    QTimer *timer = nullptr;
};
} // namespace

TaskHandle EventLoopScheduler::after(double seconds, std::function<void()> action)
{
    return schedule(seconds, false, std::move(action));
}

TaskHandle EventLoopScheduler::every(double seconds, std::function<void()> action)
{
    return schedule(seconds, true, std::move(action));
}

TaskHandle EventLoopScheduler::schedule(double seconds, bool repeating, std::function<void()> action)
{
    auto state = std::make_shared<TimerTaskState>();
    state->action = std::move(action);
    state->interval = repeating ? seconds : 0.0;
    // A timer with no parent, freed only through release(); it runs on the event loop of the
    // thread that calls schedule.
    auto *timer = new QTimer;
    timer->setSingleShot(!repeating);
    // Short delays (hover, close) must feel exact; long ones may be coalesced.
    timer->setTimerType(seconds < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
    std::weak_ptr<TimerTaskState> weak = state;
    // The timer holds only a weak reference, so the handle decides how long the state lives; the
    // state's destructor then releases the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [weak] {
        if (auto s = weak.lock()) {
            s->fire();
            // A one-shot task, or one its own action cancelled, gives up its timer after firing.
            if (!s->pending)
                s->release();
        }
    });
    state->timer = timer;
    // The delay is in whole milliseconds, with negatives clamped to zero: 0.2504 s becomes 250 ms.
    timer->start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    return TaskHandle(std::move(state));
}

ManualScheduler::ManualScheduler(ManualClock &clock)
    : m_clock(clock)
{
}

ManualScheduler::~ManualScheduler() = default;

TaskHandle ManualScheduler::after(double seconds, std::function<void()> action)
{
    return schedule(seconds, 0.0, std::move(action));
}

TaskHandle ManualScheduler::every(double seconds, std::function<void()> action)
{
    return schedule(seconds, seconds, std::move(action));
}

TaskHandle ManualScheduler::schedule(double seconds, double interval, std::function<void()> action)
{
    auto state = std::make_shared<detail::TaskState>();
    state->action = std::move(action);
    state->interval = interval;
    // The due time is absolute on the manual clock; the sequence number makes equal due times run
    // in scheduling order.
    m_entries.push_back({m_clock.monotonicSeconds() + std::max(0.0, seconds), m_sequence++, state});
    return TaskHandle(std::move(state));
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_clock.monotonicSeconds() + std::max(0.0, seconds);
    // Tolerate the rounding of repeated additions (0.1 + 0.05 ...).
    constexpr double epsilon = 1e-9;
    for (;;) {
        // Cancelled and finished tasks are dropped on each round, since an action may cancel other
        // tasks.
        std::erase_if(m_entries, [](const Entry &e) { return !e.state->pending; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        // Stops at the first task due after the target; epsilon still runs a task whose due time
        // rounding put a hair past the target.
        if (next == m_entries.end() || next->due > target + epsilon)
            break;
        // Copied and erased before firing, because the action may schedule tasks and reallocate
        // m_entries.
        Entry entry = *next;
        m_entries.erase(next);
        // The clock moves to the task's own due time, so the action reads that time rather than
        // the target.
        m_clock.advance(entry.due - m_clock.monotonicSeconds());
        // A repeating task is queued again from its due time, not from now, before it fires:
        // every(1) with advance(3.5) runs it at 1, 2 and 3. If its action cancels it, the next
        // round drops it.
        if (entry.state->interval > 0.0)
            m_entries.push_back({entry.due + entry.state->interval, m_sequence++, entry.state});
        entry.state->fire();
    }
    // Lands exactly on the target after the last due task.
    m_clock.advance(target - m_clock.monotonicSeconds());
}

int ManualScheduler::pendingCount() const
{
    // Entries keep cancelled tasks until the next advance, so only the pending ones are counted.
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.state->pending; }));
}
