#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

class ManualClock;

namespace detail {
// Shared between a TaskHandle and the scheduler that runs the task.
class TaskState
{
public:
    virtual ~TaskState() = default;
    // Stops the task for good; a cancelled task never runs again.
    virtual void cancel() { pending = false; }

    std::function<void()> action;
    double interval = 0.0; // 0 for a one-shot task
    bool pending = true;

    // Runs the action once, keeping the state alive while it runs (the
    // action may drop the handle that owns this state).
    void fire();
};
} // namespace detail

// A scheduled one-shot task or repeating timer. Move-only; destroying or
// reassigning the handle cancels the task, so a task held in a member of its
// owner dies with the owner.
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state);
    TaskHandle(TaskHandle &&other) noexcept;
    TaskHandle &operator=(TaskHandle &&other) noexcept;
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;
    ~TaskHandle();

    // Cancels the task (if any) and empties the handle.
    void cancel();
    // True while a one-shot task has neither run nor been cancelled, or a
    // repeating timer has not been cancelled.
    bool isPending() const;

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// Runs delayed and repeating work on the main thread.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // Runs action once after the given number of seconds.
    [[nodiscard]] virtual TaskHandle after(double seconds, std::function<void()> action) = 0;
    // Runs action every interval seconds, the first time one interval from now.
    [[nodiscard]] virtual TaskHandle every(double seconds, std::function<void()> action) = 0;
};

// The scheduler of the running app: one QTimer per task on the Qt event loop.
class EventLoopScheduler final : public Scheduler
{
public:
    TaskHandle after(double seconds, std::function<void()> action) override;
    TaskHandle every(double seconds, std::function<void()> action) override;

private:
    TaskHandle schedule(double seconds, bool repeating, std::function<void()> action);
};

// A scheduler for tests: nothing runs until advance() moves its clock.
class ManualScheduler final : public Scheduler
{
public:
    explicit ManualScheduler(ManualClock &clock);
    ~ManualScheduler() override;

    TaskHandle after(double seconds, std::function<void()> action) override;
    TaskHandle every(double seconds, std::function<void()> action) override;

    // Moves the clock forward, running every task that falls due on the way
    // in order of due time (ties in order of scheduling).
    void advance(double seconds);
    // Number of tasks that are still pending.
    int pendingCount() const;

private:
    struct Entry {
        double due;
        quint64 sequence;
        std::shared_ptr<detail::TaskState> state;
    };
    TaskHandle schedule(double seconds, double interval, std::function<void()> action);

    ManualClock &m_clock;
    std::vector<Entry> m_entries;
    quint64 m_sequence = 0;
};
