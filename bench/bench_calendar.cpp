// One day's reload of the calendar store over 5 calendars holding 500 events (per calendar
// 90 single events over 30 days and 10 weekly repeating ones), from .ics files in a folder:
// libical parses and expands every file on every reload.
#include "calendar/CalendarManager.h"
#include "calendar/IcsCalendarSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
constexpr int calendars = 5;
// Events are spread over the 30 days from firstDay. benchDay is fifteen days in, so it sees single
// events as well as repeats of the weekly ones.
const QDate firstDay(2026, 3, 1);
const QDate benchDay(2026, 3, 16);

QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// The VEVENTs of one calendar.
QStringList calendarEvents(int calendar)
{
    QStringList events;
    for (int i = 0; i < 100; ++i) {
        // The day offset is i % 30, the hour is 8 + (i*7 + calendar) % 10 (8 to 17) and the minute
        // is (i % 4) * 15. For example, i = 3 in calendar 1 gives March 4 at 10:45.
        const QDateTime start(firstDay.addDays(i % 30), QTime(8 + (i * 7 + calendar) % 10, (i % 4) * 15));
        QString event = QStringLiteral("BEGIN:VEVENT\r\nUID:c%1-e%2@bench\r\nSUMMARY:Event %2\r\nDTSTART:%3\r\nDTEND:%4\r\n")
                            .arg(calendar)
                            .arg(i)
                            .arg(stamp(start), stamp(start.addSecs(45 * 60)));
        // The last 10 of the 100 events repeat weekly, 52 times each.
        if (i >= 90)
            event += QStringLiteral("RRULE:FREQ=WEEKLY;COUNT=52\r\n");
        events.append(event + QStringLiteral("END:VEVENT\r\n"));
    }
    return events;
}

// Runs the event loop in steps of 20 ms until the condition holds. It returns false once `ms` has
// passed.
bool wait(const std::function<bool()> &condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

size_t reload(CalendarSource &source)
{
    const QDateTime start = benchDay.startOfDay();
    bool done = false;
    size_t count = 0;
    // Fetches exactly one day. The callback counts the events after CalendarManager's display
    // ordering.
    source.fetch(start, start.addDays(1), [&](CalendarSource::Events events) {
        count = static_cast<size_t>(CalendarManager::displayOrder(events).size());
        done = true;
    });
    // The result of wait is ignored, so a fetch that never calls back returns 0 after 20 s.
    wait([&] { return done; });
    return count;
}
} // namespace

static void BM_ReloadIcsFiles(benchmark::State &state)
{
    QTemporaryDir folder;
    for (int c = 0; c < calendars; ++c) {
        QFile file(folder.filePath(QStringLiteral("calendar%1.ics").arg(c)));
        // Stops the benchmark if any of the five files cannot be written, instead of timing a
        // partial set.
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the calendars");
            return;
        }
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + calendarEvents(c).join(QString()).toUtf8()
                   + "END:VCALENDAR\r\n");
    }
    IcsCalendarSource source(folder.path());
    size_t count = 0;
    for (auto _ : state)
        count = reload(source);
    state.counters["events"] = static_cast<double>(count);
}
BENCHMARK(BM_ReloadIcsFiles)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
