// An iCalendar file, expanded over a month the way the calendar reads it.
#include "FuzzSupport.h"

#include "calendar/IcsCalendarSource.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);
    const CalendarSource::Events events = IcsCalendarSource::eventsIn(fuzz::bytes(data, size), start, end, QColor(Qt::blue));
    for (const CalendarStoreEvent &event : events)
        FUZZ_CHECK(event.start.isValid());
    return 0;
}
