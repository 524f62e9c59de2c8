/*
 * Checks that ICS text becomes one day's event list in display order, and that CalendarManager
 * drives a calendar source correctly. The ICS tests cover time zones, all-day and
 * midnight-crossing events, repeating events with exclusions and moved occurrences, impossible
 * dates, and a watched folder. The manager tests replace the store, clock and scheduler with fakes
 * that the test steps by hand. They cover connecting, dropping stale answers, day navigation, the
 * midnight rollover, occurrence ids and time-range text. The process time zone is fixed first, so
 * every local-time expectation means Berlin time.
 */
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "calendar/CalendarManager.h"
#include "calendar/IcsCalendarSource.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>

#include <sys/stat.h>

namespace {
// Every expectation below is in Berlin's local time.
const bool berlin = [] {
    // Setting TZ and calling tzset makes startOfDay and other local conversions use Berlin. It is
    // defined before day and standup, so in this file it is initialised before them.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

// All dates fall in January 2026 in Berlin; berlinTime(5, 22) is 5 January at 22:00.
QDateTime berlinTime(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

QByteArray calendar(const char *body)
{
    // Wraps the event text in the VCALENDAR header and footer, which already end their lines in
    // CRLF.
    QByteArray text = QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n") + body
                      + QByteArrayLiteral("END:VCALENDAR\r\n");
    // The first replace turns every LF into CRLF, which makes the header's CRLF into CR CR LF. The
    // second replace collapses that back, so each line ends in exactly one CRLF.
    return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

// These seven events on 5 January span Berlin TZID, UTC, all-day, DURATION with no SUMMARY, a
// midnight-crossing event and a New York time. In winter 09:00Z is 10:00 in Berlin, and 08:00 in
// New York is 14:00.
const QByteArray day = calendar(R"(BEGIN:VEVENT
UID:meeting
SUMMARY:Meeting
DTSTART;TZID=Europe/Berlin:20260105T090000
DTEND;TZID=Europe/Berlin:20260105T100000
END:VEVENT
BEGIN:VEVENT
UID:first-at-ten
SUMMARY:First at ten
DTSTART:20260105T090000Z
DTEND:20260105T093000Z
END:VEVENT
BEGIN:VEVENT
UID:second-at-ten
SUMMARY:Second at ten
DTSTART;TZID=Europe/Berlin:20260105T100000
DTEND;TZID=Europe/Berlin:20260105T110000
END:VEVENT
BEGIN:VEVENT
UID:holiday
SUMMARY:Holiday
DTSTART;VALUE=DATE:20260105
DTEND;VALUE=DATE:20260106
END:VEVENT
BEGIN:VEVENT
UID:untitled
DTSTART;TZID=Europe/Berlin:20260105T150000
DURATION:PT30M
END:VEVENT
BEGIN:VEVENT
UID:late
SUMMARY:Late show
DTSTART;TZID=Europe/Berlin:20260105T230000
DTEND;TZID=Europe/Berlin:20260106T010000
END:VEVENT
BEGIN:VEVENT
UID:new-york
SUMMARY:New York call
DTSTART;TZID=America/New_York:20260105T080000
DTEND;TZID=America/New_York:20260105T083000
END:VEVENT
)");

// Repeats Monday, Wednesday and Friday from Monday 5 January, drops 14 January, and moves 16
// January to 11:00. The move comes from a second VEVENT with the same UID and a RECURRENCE-ID.
const QByteArray standup = calendar(R"(BEGIN:VEVENT
UID:standup
SUMMARY:Standup
DTSTART;TZID=Europe/Berlin:20260105T093000
DTEND;TZID=Europe/Berlin:20260105T094500
RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20260131T000000Z
EXDATE;TZID=Europe/Berlin:20260114T093000
END:VEVENT
BEGIN:VEVENT
UID:standup
RECURRENCE-ID;TZID=Europe/Berlin:20260116T093000
SUMMARY:Standup (moved)
DTSTART;TZID=Europe/Berlin:20260116T110000
DTEND;TZID=Europe/Berlin:20260116T111500
END:VEVENT
)");

// Takes the local-day window from midnight to the next midnight, colours every event red, and
// sorts the result with the manager's display order.
QList<CalendarEvent> dayOf(const QByteArray &text, int dayOfMonth)
{
    const QDateTime start = QDate(2026, 1, dayOfMonth).startOfDay();
    return CalendarManager::displayOrder(IcsCalendarSource::eventsIn(text, start, start.addDays(1), Qt::red));
}

QStringList titles(const QList<CalendarEvent> &events)
{
    QStringList list;
    for (const CalendarEvent &event : events)
        list.append(event.title);
    return list;
}

// A store whose answers the test holds back or gives at once.
class FakeSource final : public CalendarSource
{
public:
    // The events handed to every fetch callback, whether it is answered at once or later.
    Events events;
    bool answerAtOnce = true;
    // Each requested window is recorded, so tests can check which day was asked for and how often.
    QList<QPair<QDateTime, QDateTime>> windows;
    // While answerAtOnce is false, the callbacks wait here in request order for the test to call
    // them.
    QList<Done> held;
    // Stays empty until watch is called, so tests use it to see whether the manager subscribed and
    // to simulate a store change.
    std::function<void()> changed;

    void fetch(const QDateTime &start, const QDateTime &end, Done done) override
    {
        windows.append({start, end});
        if (answerAtOnce)
            done(events);
        else
            held.append(std::move(done));
    }
    void watch(std::function<void()> callback) override { changed = std::move(callback); }
};

struct ManagerFixture {
    MemoryDefaults defaults;
    // The clock starts at 22:00 on 5 January, two hours before midnight, which the midnight test
    // relies on.
    ManualClock clock{berlinTime(5, 22)};
    ManualScheduler scheduler{clock};
    FakeSource *source = nullptr;
    std::unique_ptr<CalendarManager> manager;

    explicit ManagerFixture(bool connected = true)
    {
        // The stored connected flag decides whether the manager reads and watches the store as
        // soon as it is built.
        defaults.setValue(CalendarManager::connectedKey(), connected);
        auto fake = std::make_unique<FakeSource>();
        source = fake.get();
        source->events = {{QStringLiteral("a"), QStringLiteral("A"), berlinTime(5, 9), berlinTime(5, 10), false, Qt::blue}};
        // The manager takes ownership of the fake. The raw source pointer stays usable only while
        // manager lives.
        manager = std::make_unique<CalendarManager>(defaults, clock, scheduler, std::move(fake));
    }
};
} // namespace

TEST(IcsCalendar, OneDayInDisplayOrder)
{
    const QList<CalendarEvent> events = dayOf(day, 5);
    // All-day first; then by start, where the two at ten keep the file's order.
    EXPECT_EQ(titles(events), (QStringList{QStringLiteral("Holiday"), QStringLiteral("Meeting"), QStringLiteral("First at ten"),
                                           QStringLiteral("Second at ten"), QStringLiteral("New York call"),
                                           QStringLiteral("Untitled"), QStringLiteral("Late show")}));
    ASSERT_EQ(events.size(), 7);
    EXPECT_TRUE(events[0].isAllDay);
    EXPECT_EQ(events[0].start, QDate(2026, 1, 5).startOfDay());
    EXPECT_EQ(events[0].end, QDate(2026, 1, 6).startOfDay());
    EXPECT_EQ(events[4].start, berlinTime(5, 14)); // 08:00 in New York
    // The untitled event starts at 15:00 and gets its end from DURATION PT30M, giving 15:30.
    EXPECT_EQ(events[5].end, berlinTime(5, 15, 30));
    EXPECT_EQ(events[1].color, QColor(Qt::red));
    // An id is the UID followed by the start in epoch seconds with a fraction, here ".0".
    EXPECT_EQ(events[1].id, QStringLiteral("meeting") + QString::number(berlinTime(5, 9).toSecsSinceEpoch()) + QStringLiteral(".0"));
    EXPECT_EQ(CalendarManager::timeRange(events[0]), QStringLiteral("All day"));
}

TEST(IcsCalendar, AnEventCrossingMidnightIsListedOnBothDays)
{
    // Late show runs 23:00 to 01:00, so it overlaps the windows of both the 5th and the 6th but
    // not the 7th.
    EXPECT_TRUE(titles(dayOf(day, 5)).contains(QStringLiteral("Late show")));
    EXPECT_EQ(titles(dayOf(day, 6)), QStringList{QStringLiteral("Late show")});
    EXPECT_TRUE(dayOf(day, 7).isEmpty());
}

TEST(IcsCalendar, RepeatingEventsHonourExceptionsAndMovedOccurrences)
{
    const struct {
        int day;
        QStringList titles;
        QDateTime start;
    } cases[] = {
        {12, {QStringLiteral("Standup")}, berlinTime(12, 9, 30)},
        {13, {}, {}},
        {14, {}, {}}, // excluded
        {16, {QStringLiteral("Standup (moved)")}, berlinTime(16, 11)}, // one row, at the moved time
        {30, {QStringLiteral("Standup")}, berlinTime(30, 9, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        const QList<CalendarEvent> events = dayOf(standup, c.day);
        EXPECT_EQ(titles(events), c.titles);
        if (!events.isEmpty()) {
            EXPECT_EQ(events.first().start, c.start);
        }
    }
    // Both occurrences share the UID standup, so their ids differ only through the start time.
    EXPECT_NE(dayOf(standup, 12).first().id, dayOf(standup, 19).first().id);
    const QDateTime month = QDate(2026, 1, 1).startOfDay();
    EXPECT_EQ(IcsCalendarSource::eventsIn(standup, month, month.addMonths(1), Qt::red).size(), 11); // 12 days, one excluded
}

TEST(IcsCalendar, ImpossibleDatesGiveNoEvent)
{
    // Each once listed an event with no start; the day after holds a real one.
    const QByteArray cases[] = {
        "DTSTART;TZID=Europe/Berlin:20110000\nDTEND;TZID=Europe/Berlin:20260109T111500\n",
        "DTSTART:20260000T100000\nDTEND:20260109T111500\n",
        "DTSTART;VALUE=DATE:20260100\nDTEND;VALUE=DATE:20260110\n",
    };
    // Each odd start has month or day zero. Only the following valid event may appear, even though
    // it has no DTEND.
    for (const QByteArray &odd : cases) {
        SCOPED_TRACE(odd.constData());
        const QByteArray text = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:odd\nSUMMARY:Odd\n" + odd
                                + "END:VEVENT\nBEGIN:VEVENT\nUID:real\nSUMMARY:Real\nDTSTART:20260109T090000Z\n"
                                  "END:VEVENT\nEND:VCALENDAR\n";
        const QDateTime month = QDate(2026, 1, 1).startOfDay();
        EXPECT_EQ(titles(CalendarManager::displayOrder(IcsCalendarSource::eventsIn(text, month, month.addMonths(1), Qt::red))),
            QStringList{QStringLiteral("Real")});
    }
}

TEST(IcsCalendar, FolderReadsCalendarFilesOnlyAndWatchesThem)
{
    QTemporaryDir folder;
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("a.ics"), day);
    write(QStringLiteral("notes.txt"), day);
    write(QStringLiteral("broken.ics"), "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:garbage");
    // A FIFO named like a calendar file; fetch has to finish even with it in the folder.
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.ics"))).constData(), 0600), 0);
    IcsCalendarSource source(folder.path());
    const QDateTime start = QDate(2026, 1, 6).startOfDay();
    const auto fetched = [&] {
        CalendarSource::Events events;
        // events is filled only if fetch calls back before returning; a later call would leave the
        // count at zero.
        source.fetch(start, start.addDays(1), [&](CalendarSource::Events answer) { events = answer; });
        return events.size();
    };
    // On 6 January only Late show from a.ics shows. notes.txt, broken.ics and the pipe add
    // nothing.
    EXPECT_EQ(fetched(), 1);

    int changes = 0;
    source.watch([&] { ++changes; });
    write(QStringLiteral("b.ics"), day);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, 5000));
    // b.ics is a copy of day, so its Late show makes two.
    EXPECT_EQ(fetched(), 2);
}

TEST(CalendarManager, NothingIsReadBeforeTheUserConnects)
{
    ManagerFixture f(false);
    // Not connected means no fetch and no watch were made when the manager was built.
    EXPECT_EQ(f.manager->authorization(), CalendarManager::Authorization::notDetermined);
    EXPECT_TRUE(f.source->windows.isEmpty());
    EXPECT_FALSE(f.source->changed);
    EXPECT_TRUE(f.manager->events().isEmpty());

    // requestAccess stores the flag, fetches today's window from the clock (5 January), and
    // subscribes to changes.
    f.manager->requestAccess();
    EXPECT_EQ(f.manager->authorization(), CalendarManager::Authorization::fullAccess);
    EXPECT_TRUE(f.defaults.boolValue(CalendarManager::connectedKey()));
    ASSERT_EQ(f.source->windows.size(), 1);
    EXPECT_EQ(f.source->windows[0], qMakePair(QDate(2026, 1, 5).startOfDay(), QDate(2026, 1, 6).startOfDay()));
    EXPECT_EQ(titles(f.manager->events()), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(f.source->changed);
}

TEST(CalendarManager, StoreChangesReloadAndStaleAnswersAreDropped)
{
    ManagerFixture f;
    f.source->answerAtOnce = false;
    // The store change asks for 5 January and shiftDay asks for 6 January, and both stay held.
    f.source->changed();
    f.manager->shiftDay(1);
    ASSERT_EQ(f.source->held.size(), 2);
    // The newest request gets an empty answer first. The older answer arriving later must not
    // replace it.
    f.source->held[1]({});
    f.source->held[0](f.source->events); // the answer for the day before
    EXPECT_TRUE(f.manager->events().isEmpty());
}

TEST(CalendarManager, DayNavigationAndTheNewDayAtMidnight)
{
    ManagerFixture f;
    EXPECT_TRUE(f.manager->isToday());
    f.manager->shiftDay(1);
    f.manager->shiftDay(1);
    EXPECT_EQ(f.manager->selectedDate(), QDate(2026, 1, 7).startOfDay());
    EXPECT_FALSE(f.manager->isToday());
    f.manager->showToday();
    EXPECT_EQ(f.manager->selectedDate(), QDate(2026, 1, 5).startOfDay());

    // Another day is selected when midnight comes: the new today is shown.
    f.manager->shiftDay(-3);
    QSignalSpy spy(f.manager.get(), &CalendarManager::selectedDateChanged);
    f.scheduler.advance(2 * 3600 - 1);
    EXPECT_EQ(spy.count(), 0);
    f.scheduler.advance(1);
    EXPECT_EQ(f.manager->selectedDate(), QDate(2026, 1, 6).startOfDay());
    EXPECT_TRUE(f.manager->isToday());
    // The rollover also refetches for the new day.
    EXPECT_EQ(f.source->windows.last().first, QDate(2026, 1, 6).startOfDay());
    // And again the next night; one task waits at a time.
    EXPECT_EQ(f.scheduler.pendingCount(), 1);
    // A full day later the next rollover shows 7 January.
    f.scheduler.advance(24 * 3600);
    EXPECT_EQ(f.manager->selectedDate(), QDate(2026, 1, 7).startOfDay());

    // A resume from suspend on a later day moves to it at once.
    f.clock.setNow(berlinTime(9, 8));
    // The clock jumps four days without the scheduler running. clockMayHaveJumped selects the new
    // day and still leaves only one pending task.
    f.manager->clockMayHaveJumped();
    EXPECT_EQ(f.manager->selectedDate(), QDate(2026, 1, 9).startOfDay());
    EXPECT_EQ(f.scheduler.pendingCount(), 1);
}

TEST(CalendarManager, OccurrenceIdsAndTimeRanges)
{
    const struct {
        qint64 ms;
        const char *id;
    } ids[] = {{1767600000000, "x1767600000.0"}, {1767600000500, "x1767600000.5"}, {1767600000025, "x1767600000.025"},
               {-1500, "x-2.5"}};
    for (const auto &c : ids)
        EXPECT_EQ(CalendarManager::occurrenceID(QStringLiteral("x"), QDateTime::fromMSecsSinceEpoch(c.ms)), QString::fromLatin1(c.id));

    // The event runs 09:00 to 13:30 in Berlin.
    const CalendarEvent event{{}, {}, berlinTime(5, 9), berlinTime(5, 13, 30), false, {}};
    // German and the C locale give 24-hour times joined by an en dash.
    EXPECT_EQ(CalendarManager::timeRange(event, QLocale(QStringLiteral("de_DE"))), QStringLiteral("09:00 \u2013 13:30"));
    EXPECT_EQ(CalendarManager::timeRange(event, QLocale::c()), QStringLiteral("09:00 \u2013 13:30"));
    // en_US uses a 12-hour clock with AM and PM, and only parts of the text are checked.
    const QString english = CalendarManager::timeRange(event, QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(english.startsWith(QStringLiteral("9:00"))) << english.toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("AM \u2013 1:30"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral("PM"))) << english.toStdString();
}
