/*
 * Holds the calendar view's state: the access level, the selected day and that day's events,
 * fetched from a CalendarSource. Access comes from a flag in the defaults, which requestAccess()
 * sets and the constructor reads. Every change of day and every store notification goes through
 * reloadEvents(). It numbers each fetch so that only the latest answer is kept, then sorts that
 * answer for display. A midnight task, scheduled again after each firing, and wakeups reported by
 * login1 move the view to the new today.
 */
#include "calendar/CalendarManager.h"

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/StateJson.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

CalendarManager::CalendarManager(Defaults &defaults, Clock &clock, Scheduler &scheduler, std::unique_ptr<CalendarSource> store,
                                 QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_store(std::move(store))
{
    // Only the stored flag grants access; without it the authorization keeps its initial value.
    if (m_defaults.boolValue(connectedKey()))
        m_authorization = Authorization::fullAccess;
    // m_today must be set before scheduling, so that onMidnight can tell whether the date changed.
    m_today = today();
    m_selectedDate = m_today.startOfDay();
    scheduleMidnight();
    if (hasAccess())
        startWatching();
    // Also runs without access, so that the event list starts empty.
    reloadEvents();
}

CalendarManager::~CalendarManager() = default;

QString CalendarManager::connectedKey()
{
    return QStringLiteral("calendarConnected");
}

CalendarManager::Authorization CalendarManager::authorization() const
{
    return m_authorization;
}

QString CalendarManager::authorizationName() const
{
    return toString(m_authorization);
}

bool CalendarManager::hasAccess() const
{
    return m_authorization == Authorization::fullAccess;
}

QDateTime CalendarManager::selectedDate() const
{
    return m_selectedDate;
}

bool CalendarManager::isToday() const
{
    return m_selectedDate.date() == m_today;
}

QList<CalendarEvent> CalendarManager::events() const
{
    return m_events;
}

QVariantList CalendarManager::eventItems() const
{
    QVariantList items;
    for (const CalendarEvent &event : m_events)
        items.append(QVariantMap{
            {QStringLiteral("id"), event.id},
            {QStringLiteral("title"), event.title},
            {QStringLiteral("timeRange"), timeRange(event)},
            {QStringLiteral("isAllDay"), event.isAllDay},
            {QStringLiteral("color"), event.color},
        });
    return items;
}

void CalendarManager::setAuthorization(Authorization authorization)
{
    if (m_authorization == authorization)
        return;
    m_authorization = authorization;
    Q_EMIT authorizationChanged();
}

void CalendarManager::setSelectedDate(const QDateTime &selectedDate)
{
    if (m_selectedDate == selectedDate)
        return;
    m_selectedDate = selectedDate;
    Q_EMIT selectedDateChanged();
}

void CalendarManager::setEvents(const QList<CalendarEvent> &events)
{
    if (m_events == events)
        return;
    m_events = events;
    Q_EMIT eventsChanged();
}

void CalendarManager::requestAccess()
{
    // Stored first, with the result ignored: if the write fails, access still holds for this run
    // but not for the next.
    m_defaults.setValue(connectedKey(), true);
    setAuthorization(Authorization::fullAccess);
    startWatching();
    reloadEvents();
}

void CalendarManager::shiftDay(int days)
{
    // The day is invalid when it would leave QDate's range, and the selection then stays where it
    // is.
    const QDate day = m_selectedDate.date().addDays(days);
    if (!day.isValid())
        return;
    setSelectedDate(day.startOfDay());
    reloadEvents();
}

void CalendarManager::showToday()
{
    setSelectedDate(today().startOfDay());
    reloadEvents();
}

void CalendarManager::reloadEvents()
{
    // Increased on every reload, including one that clears the list, so a fetch still in flight is
    // dropped.
    const quint64 generation = ++m_generation;
    // A day runs from its local midnight to the next one, so a 23-hour day gives a 23-hour range.
    const QDateTime start = m_selectedDate.date().startOfDay();
    const QDateTime end = m_selectedDate.date().addDays(1).startOfDay();
    // Without access, without a store, or with an unusable bound, the list is emptied at once and
    // nothing is fetched.
    if (!hasAccess() || !m_store || !start.isValid() || !end.isValid()) {
        setEvents({});
        return;
    }
    QPointer<CalendarManager> self(this);
    // The callback may run now or later; the QPointer covers a manager that is destroyed first.
    m_store->fetch(start, end, [self, generation](CalendarSource::Events events) {
        // An answer overtaken by a later reload is dropped.
        if (self && generation == self->m_generation)
            self->setEvents(displayOrder(events));
    });
}

QList<CalendarEvent> CalendarManager::displayOrder(const CalendarSource::Events &events)
{
    CalendarSource::Events sorted = events;
    // All-day events come first, then the rest by start time; the sort is stable, so events that
    // start together keep the store's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const CalendarStoreEvent &a, const CalendarStoreEvent &b) {
        if (a.isAllDay != b.isAllDay)
            return a.isAllDay;
        return a.start < b.start;
    });
    QList<CalendarEvent> list;
    list.reserve(sorted.size());
    for (const CalendarStoreEvent &event : sorted) {
        const QString title = event.title.isEmpty() ? QStringLiteral("Untitled") : event.title;
        list.append({occurrenceID(event.itemID, event.start), title, event.start, event.end, event.isAllDay, event.color});
    }
    return list;
}

QString CalendarManager::occurrenceID(const QString &itemID, const QDateTime &start)
{
    const qint64 ms = start.toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    qint64 fraction = ms % 1000;
    // Floor division for times before 1970: -1500 ms gives -2 seconds and a fraction of 500, not
    // -1 and -500.
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
    // Trailing zeros are trimmed, but one digit is kept: 120 ms gives .12, and 0 ms gives .0, so a
    // start at 1700000000 s yields the item id followed by 1700000000.0.
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    return itemID + QString::number(seconds) + u'.' + digits;
}

QString CalendarManager::timeRange(const CalendarEvent &event, const QLocale &locale)
{
    if (event.isAllDay)
        return QStringLiteral("All day");
    // Hours and minutes only: some locales' short format (C's among them) carries seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds and the separator before them, so "HH:mm:ss" becomes "HH:mm".
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    // Both ends are shown in local time, joined by an en dash; an event that ends the next day
    // shows only the end's time of day.
    return locale.toString(event.start.toLocalTime().time(), format) + QStringLiteral(" \u2013 ")
        + locale.toString(event.end.toLocalTime().time(), format);
}

QDate CalendarManager::today() const
{
    return m_clock.now().toLocalTime().date();
}

void CalendarManager::scheduleMidnight()
{
    const QDateTime now = m_clock.now().toLocalTime();
    const QDateTime midnight = now.date().addDays(1).startOfDay();
    // Milliseconds to the next local midnight, clamped at zero: at 23:59:30 it gives 30 seconds.
    const double seconds = std::max(0.0, static_cast<double>(now.msecsTo(midnight)) / 1000.0);
    QPointer<CalendarManager> self(this);
    // Assigning the handle cancels any earlier midnight task, so at most one is pending.
    m_midnightTask = m_scheduler.after(seconds, [self] {
        if (self)
            self->onMidnight();
    });
}

void CalendarManager::onMidnight()
{
    const QDate day = today();
    // On the same day this only reschedules, so the call is harmless to repeat.
    if (day != m_today) {
        // Whatever day was selected, the new today is shown.
        m_today = day;
        // Checked before the selection changes, because afterwards it would always be true.
        const bool wasToday = m_selectedDate.date() == day;
        setSelectedDate(day.startOfDay());
        if (wasToday)
            Q_EMIT selectedDateChanged(); // isToday changed with the same date
        reloadEvents();
    }
    // Timed again from the current clock each time, so after a clock jump or an early timer the
    // next firing still lands on midnight.
    scheduleMidnight();
}

void CalendarManager::clockMayHaveJumped()
{
    // Runs the same day check, and also replaces the pending midnight task with one timed from the
    // new clock.
    onMidnight();
}

void CalendarManager::followSystemSleep()
{
    // The connection's result is ignored: if it fails, the view moves to a new day only through
    // its midnight task.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                         this, SLOT(onPrepareForSleep(bool)));
}

void CalendarManager::onPrepareForSleep(bool start)
{
    // login1 sends true before sleep and false after wakeup; only the wakeup matters here.
    if (!start)
        clockMayHaveJumped();
}

void CalendarManager::startWatching()
{
    // Watching starts at most once per manager, so a later access request adds no second watcher.
    if (m_watching || !m_store)
        return;
    m_watching = true;
    QPointer<CalendarManager> self(this);
    m_store->watch([self] {
        if (self)
            self->reloadEvents();
    });
}

QJsonObject CalendarManager::stateJson() const
{
    QJsonArray events;
    for (const CalendarEvent &event : m_events)
        events.append(event.toJson());
    const QJsonValue selectedDate = StateJson::time(m_selectedDate);
    return {
        {QStringLiteral("authorization"), toString(m_authorization)},
        {QStringLiteral("selectedDate"), selectedDate},
        {QStringLiteral("events"), events},
    };
}

// Spells each authorization as its enumerator name; a value outside the enumeration gives an empty
// string.
QString toString(CalendarManager::Authorization authorization)
{
    switch (authorization) {
    case CalendarManager::Authorization::notDetermined:
        return QStringLiteral("notDetermined");
    case CalendarManager::Authorization::restricted:
        return QStringLiteral("restricted");
    case CalendarManager::Authorization::denied:
        return QStringLiteral("denied");
    case CalendarManager::Authorization::fullAccess:
        return QStringLiteral("fullAccess");
    case CalendarManager::Authorization::writeOnly:
        return QStringLiteral("writeOnly");
    }
    return {};
}
