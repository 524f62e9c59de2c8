/*
 * Reads every *.ics file in one folder with libical and turns its VEVENTs into CalendarStoreEvents
 * for a requested window. fetch lists the folder's files sorted by name and gives each a palette
 * colour by its position. It passes each file's text to eventsIn. eventsIn first collects the
 * RECURRENCE-ID overrides, then expands each repeating master with a libical recurrence iterator,
 * skipping starts that are excluded or overridden. watch installs one QFileSystemWatcher on the
 * folder and its files; each change re-adds paths through rewatch and then calls the stored
 * callback.
 */
#include "calendar/IcsCalendarSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <array>

// With QtWarningMsg as the default level, the qCDebug messages about skipped or unreadable files
// appear only when this category is enabled.
Q_LOGGING_CATEGORY(lcIcs, "halvio.calendar.ics", QtWarningMsg)

namespace {
// Colours for files that name none, by their place in the folder.
constexpr std::array<QRgb, 6> palette{0xff3b82f6, 0xffef4444, 0xff22c55e, 0xfff59e0b, 0xffa855f7, 0xff14b8a6};

// Owns a parsed icalcomponent tree. Only the root is wrapped, because freeing it frees its
// children too. Copying is deleted so the tree is freed exactly once.
struct Component {
    icalcomponent *pointer = nullptr;
    explicit Component(icalcomponent *c)
        : pointer(c)
    {
    }
    ~Component()
    {
        if (pointer)
            icalcomponent_free(pointer);
    }
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;
};

// A time of the file resolved to its zone: the file's VTIMEZONE, else the zone database.
icaltimetype resolved(icaltimetype time, icalproperty *property, icalcomponent *calendar)
{
    // Dates, UTC times, times that already carry a zone and times without a property have nothing
    // to resolve.
    if (time.is_date || icaltime_is_utc(time) || time.zone || !property)
        return time;
    icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid)
        return time;
    // Lookup order is the calendar's own VTIMEZONE, then a builtin zone by a TZID in libical's own
    // form, then a builtin zone by a plain location name such as Europe/Berlin.
    const icaltimezone *zone = icalcomponent_get_timezone(calendar, tzid);
    if (!zone)
        zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    if (!zone)
        zone = icaltimezone_get_builtin_timezone(tzid);
    // When no zone is found the time stays floating, and toDateTime treats it as a local
    // wall-clock time.
    if (zone)
        time.zone = zone;
    return time;
}

// A point in time; DATE values and floating times are local.
QDateTime toDateTime(const icaltimetype &time)
{
    // A DATE value becomes local midnight of that day.
    if (time.is_date)
        return QDateTime(QDate(time.year, time.month, time.day), QTime(0, 0));
    // Zoned and UTC times go through epoch seconds, so the result is the absolute instant.
    if (icaltime_is_utc(time) || time.zone)
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, time.zone ? time.zone : icaltimezone_get_utc_timezone()));
    // A floating time's fields are read as a local wall-clock time.
    return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second));
}

// Uses the first COLOR or X-APPLE-CALENDAR-COLOR property on the VCALENDAR whose value parses;
// left(9) keeps at most a "#" and eight hex digits. With no usable property, the caller's fallback
// colour is used.
QColor calendarColor(icalcomponent *calendar, const QColor &fallback)
{
    for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        const char *name = icalproperty_get_property_name(p);
        if (qstrcmp(name, "COLOR") == 0 || qstrcmp(name, "X-APPLE-CALENDAR-COLOR") == 0) {
            const QColor color = QColor::fromString(QString::fromUtf8(icalproperty_get_value_as_string(p)).left(9));
            if (color.isValid())
                return color;
        }
    }
    return fallback;
}

// Occurrences are keyed by their start: a day for DATE values, else seconds since 1970.
qint64 key(const QDateTime &start)
{
    // The EXDATE and RECURRENCE-ID values are matched against generated occurrences by this key.
    // They match only when both resolve to the same instant.
    return start.toSecsSinceEpoch();
}

struct Master {
    icalcomponent *event;
    icaltimetype dtstart;
    qint64 durationSeconds;
    int durationDays; // for DATE events
};

// Overlap is tested against the half-open window. For window 10:00–11:00, an event from 11:00 to
// 12:00 is left out. A zero-length event counts only if its start lies in [start, end), so one at
// 10:00 is kept.
void appendIfOverlapping(CalendarSource::Events &events, const CalendarStoreEvent &event, const QDateTime &start,
                         const QDateTime &end)
{
    // A day libical lets through but no calendar has (month 0, day 0) gives no time at all.
    if (!event.start.isValid() || !event.end.isValid())
        return;
    const bool overlaps = event.end > event.start ? (event.start < end && event.end > start)
                                                  : (event.start >= start && event.start < end);
    if (overlaps)
        events.append(event);
}
} // namespace

IcsCalendarSource::IcsCalendarSource(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
{
}

IcsCalendarSource::~IcsCalendarSource() = default;

CalendarSource::Events IcsCalendarSource::eventsIn(const QByteArray &text, const QDateTime &start, const QDateTime &end,
                                                   const QColor &fallbackColor)
{
    Events events;
    // QByteArray::constData is NUL-terminated, as icalparser_parse_string needs. Text that does
    // not parse, or whose root is not a VCALENDAR, yields no events.
    Component root(icalparser_parse_string(text.constData()));
    if (!root.pointer)
        return events;
    icalcomponent *calendar = root.pointer;
    if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        return events;
    const QColor color = calendarColor(calendar, fallbackColor);

    // Moved or changed occurrences replace their master's occurrence at the same start.
    QSet<QPair<QString, qint64>> replaced;
    // All overrides are gathered in a first pass, so a master that comes before its override in
    // the file still skips that start.
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        icalproperty *rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (rid)
            replaced.insert({QString::fromUtf8(icalcomponent_get_uid(c)),
                             key(toDateTime(resolved(icalproperty_get_recurrenceid(rid), rid, calendar)))});
    }

    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // An event without a DTSTART, or with a null or invalid one, is skipped entirely.
        icalproperty *dtstartProperty = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        if (!dtstartProperty)
            continue;
        const icaltimetype dtstart = resolved(icalproperty_get_dtstart(dtstartProperty), dtstartProperty, calendar);
        if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart))
            continue;
        const bool allDay = dtstart.is_date;
        const QDateTime first = toDateTime(dtstart);
        QDateTime firstEnd = first;
        // The end comes from DTEND, else DURATION, else one day for all-day events; otherwise the
        // event is zero-length at its start.
        if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
            const icaltimetype dtend = resolved(icalproperty_get_dtend(p), p, calendar);
            if (!icaltime_is_null_time(dtend))
                firstEnd = toDateTime(dtend);
        } else if (icalproperty *p = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
            firstEnd = first.addSecs(icaldurationtype_as_int(icalproperty_get_duration(p)));
        } else if (allDay) {
            firstEnd = first.addDays(1);
        }
        // A negative length is clamped to zero.
        if (firstEnd < first)
            firstEnd = first;
        // Both lengths are kept. Days are used for all-day occurrences, so an event from day D to
        // day D+2 stays two calendar days. Seconds are used for timed occurrences.
        const qint64 lengthDays = first.date().daysTo(firstEnd.date());
        const qint64 lengthSeconds = first.secsTo(firstEnd);

        const QString uid = QString::fromUtf8(icalcomponent_get_uid(c));
        const char *summary = icalcomponent_get_summary(c);
        CalendarStoreEvent event{uid, summary ? QString::fromUtf8(summary).trimmed() : QString(), first, firstEnd, allDay, color};
        icalproperty *rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
        const bool isOverride = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        // A non-repeating event, or an override with its own RECURRENCE-ID, is one occurrence as
        // written.
        if (!rrule || isOverride) {
            appendIfOverlapping(events, event, start, end);
            continue;
        }

        // EXDATE keys of this master, matched against each generated start.
        QSet<qint64> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY))
            excluded.insert(key(toDateTime(resolved(icalproperty_get_exdate(p), p, calendar))));

        const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        // A rule libical cannot iterate contributes nothing, not even its first occurrence.
        icalrecur_iterator *iterator = icalrecur_iterator_new(rule, dtstart);
        if (!iterator)
            continue;
        // Skip ahead to shortly before the window when the rule allows it (not with COUNT).
        if (rule.count == 0) {
            // Moves back by the event's length plus a margin so an occurrence that began before
            // the window but runs into it is still generated. For a 3-hour event and a window
            // starting day 10 at 00:00: minus 3 h gives day 9 at 21:00, and minus one more day
            // gives day 8.
            const QDateTime from = start.addSecs(-lengthSeconds).addDays(-lengthDays - 1);
            icaltimetype jump = dtstart;
            // Converted into the event's own zone, or local time for floating and DATE events, so
            // the date fields match DTSTART's wall clock.
            const QDateTime local = dtstart.zone ? from.toTimeZone(QTimeZone(QByteArray(icaltimezone_get_location(const_cast<icaltimezone *>(dtstart.zone)))))
                                                 : from.toLocalTime();
            // The iterator is only moved forward past the first occurrence, never backward.
            if (local > first && local.isValid()) {
                jump.year = local.date().year();
                jump.month = local.date().month();
                jump.day = local.date().day();
                // Starting at midnight lets every occurrence on the jump day be produced.
                if (!jump.is_date)
                    jump.hour = jump.minute = jump.second = 0;
                icalrecur_iterator_set_start(iterator, jump);
            }
        }
        // maxSteps bounds the work for rules with huge numbers of occurrences before the window
        // end.
        for (int step = 0; step < maxSteps; ++step) {
            const icaltimetype next = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(next))
                break;
            icaltimetype occurrence = next;
            // The iterator's output takes the master's zone and DATE flag so it converts exactly
            // like DTSTART.
            occurrence.zone = dtstart.zone;
            occurrence.is_date = dtstart.is_date;
            const QDateTime at = toDateTime(occurrence);
            // Occurrences come in ascending order, so the first one at or after end stops the
            // expansion.
            if (at >= end)
                break;
            if (excluded.contains(key(at)) || replaced.contains({uid, key(at)}))
                continue;
            event.start = at;
            // Each occurrence keeps the master's length.
            event.end = allDay ? at.addDays(lengthDays) : at.addSecs(lengthSeconds);
            appendIfOverlapping(events, event, start, end);
        }
        icalrecur_iterator_free(iterator);
    }
    return events;
}

// Works synchronously: done is called before fetch returns. The colour index advances for every
// listed entry, including skipped ones, so a file's colour follows its place in the sorted
// listing.
void IcsCalendarSource::fetch(const QDateTime &start, const QDateTime &end, Done done)
{
    Events events;
    const QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    int index = 0;
    for (const QFileInfo &info : files) {
        const QColor fallback = QColor::fromRgba(palette[static_cast<size_t>(index++) % palette.size()]);
        // isFile() follows links: a link to a FIFO or device is not read.
        if (!info.isFile() || info.size() > maxFileSize) {
            qCDebug(lcIcs) << "skipping" << info.filePath();
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcIcs) << "cannot read" << info.filePath() << file.errorString();
            continue;
        }
        // Reads at most maxFileSize bytes, even if the file grew after its size was checked.
        events.append(eventsIn(file.read(maxFileSize), start, end, fallback));
    }
    done(std::move(events));
}

// Each call replaces the callback. The folder and watcher are created only on the first call;
// later calls just re-add paths.
void IcsCalendarSource::watch(std::function<void()> changed)
{
    m_changed = std::move(changed);
    if (!m_watcher) {
        // The folder is created so it can be watched before any file exists.
        QDir().mkpath(m_folder);
        m_watcher = new QFileSystemWatcher(this);
        // Fires when files are added, removed or renamed; rewatch then picks up new .ics files.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            rewatch();
            if (m_changed)
                m_changed();
        });
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
            rewatch(); // a file replaced by a rename is watched again under its name
            if (m_changed)
                m_changed();
        });
    }
    rewatch();
}

// Adds the folder and every current .ics file that is not already watched. QFileSystemWatcher
// stops watching removed files by itself, so nothing is removed here.
void IcsCalendarSource::rewatch()
{
    if (!m_watcher)
        return;
    QStringList paths{m_folder};
    for (const QFileInfo &info : QDir(m_folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name))
        paths.append(info.filePath());
    // Only unwatched paths are passed to addPaths, which refuses paths it already watches.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    QStringList missing;
    for (const QString &path : paths) {
        if (!watched.contains(path))
            missing.append(path);
    }
    if (!missing.isEmpty())
        m_watcher->addPaths(missing);
}
