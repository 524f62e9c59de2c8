/*
 * SystemClock reads the wall clock and a timer started at construction; ManualClock derives both
 * times from m_elapsed, its wall time adding m_wallOffsetMs.
 */
#include "base/Clock.h"

#include <cmath>

SystemClock::SystemClock()
{
    m_timer.start();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

double SystemClock::monotonicSeconds() const
{
    return static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
}

ManualClock::ManualClock(const QDateTime &start)
    : m_start(start)
{
}

QDateTime ManualClock::now() const
{
    return m_start.addMSecs(std::llround(m_elapsed * 1000.0) + m_wallOffsetMs);
}

double ManualClock::monotonicSeconds() const
{
    return m_elapsed;
}

void ManualClock::advance(double seconds)
{
    if (seconds > 0)
        m_elapsed += seconds;
}

// With 10 s elapsed, setting now to 60 s after the start stores an offset of 50000 ms.
void ManualClock::setNow(const QDateTime &now)
{
    // Moves only the wall clock, as a user changing the system time would.
    m_wallOffsetMs = m_start.msecsTo(now) - std::llround(m_elapsed * 1000.0);
}
