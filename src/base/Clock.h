#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// Wall-clock and monotonic time. Managers never read the system time
// directly, so tests can drive them with a ManualClock.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current wall-clock time.
    virtual QDateTime now() const = 0;
    // Seconds on a clock that never jumps; only differences are meaningful.
    virtual double monotonicSeconds() const = 0;
};

class SystemClock final : public Clock
{
public:
    SystemClock();
    QDateTime now() const override;
    double monotonicSeconds() const override;

private:
    QElapsedTimer m_timer;
};

// A clock that only moves when told to.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(const QDateTime &start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    double monotonicSeconds() const override;

    void advance(double seconds);
    void setNow(const QDateTime &now);

private:
    QDateTime m_start;
    double m_elapsed = 0.0;
    qint64 m_wallOffsetMs = 0;
};
