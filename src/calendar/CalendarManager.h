#pragma once

#include "base/Scheduler.h"
#include "calendar/CalendarEvent.h"
#include "calendar/CalendarStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QVariantList>

#include <memory>

class Clock;
class Defaults;

// Publishes the calendar access state, the selected day and that day's events, read from the
// calendar store. Nothing is read before the user connects the calendar (remembered under
// calendarConnected). Follows the store's changes and the change of day: a task at the next
// local midnight, checked again after a resume from suspend.
class CalendarManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Authorization authorization READ authorization NOTIFY authorizationChanged)
    Q_PROPERTY(QString authorizationName READ authorizationName NOTIFY authorizationChanged)
    Q_PROPERTY(bool hasAccess READ hasAccess NOTIFY authorizationChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(bool isToday READ isToday NOTIFY selectedDateChanged)
    Q_PROPERTY(QList<CalendarEvent> events READ events NOTIFY eventsChanged)
    // The events as maps for the view: id, title, timeRange, isAllDay, color.
    Q_PROPERTY(QVariantList eventItems READ eventItems NOTIFY eventsChanged)

public:
    // Access to the user's calendars; events are read only with fullAccess.
    enum class Authorization {
        notDetermined,
        restricted,
        denied,
        fullAccess,
        writeOnly,
    };
    Q_ENUM(Authorization)

    // The settings key that remembers that the user connected the calendar.
    static QString connectedKey();

    CalendarManager(Defaults &defaults, Clock &clock, Scheduler &scheduler, std::unique_ptr<CalendarSource> store,
                    QObject *parent = nullptr);
    ~CalendarManager() override;

    Authorization authorization() const;
    QString authorizationName() const;
    bool hasAccess() const;
    // The start of the day whose events are listed.
    QDateTime selectedDate() const;
    bool isToday() const;
    // The selected day's events: all-day events first, then by start time.
    QList<CalendarEvent> events() const;
    QVariantList eventItems() const;

    // Each stores the value and notifies only when it changed.
    void setAuthorization(Authorization authorization);
    // Callers follow it with reloadEvents().
    void setSelectedDate(const QDateTime &selectedDate);
    void setEvents(const QList<CalendarEvent> &events);

    // Connects the calendar (Linux asks no permission), remembers it, and reloads.
    Q_INVOKABLE void requestAccess();
    // Moves the selected day by `days` and reloads.
    Q_INVOKABLE void shiftDay(int days);
    // Selects today and reloads.
    Q_INVOKABLE void showToday();
    // Reads the selected day's events again; the result is published when the store answers.
    Q_INVOKABLE void reloadEvents();
    // The wall clock may have jumped (a resume from suspend): a new day is handled now.
    void clockMayHaveJumped();
    // Follows logind's resume notices on the system bus.
    void followSystemSleep();

    // "All day", or the start and end times joined by " – " in the locale's short format.
    static QString timeRange(const CalendarEvent &event, const QLocale &locale = QLocale());
    // The id of one occurrence: the item id followed by its start in seconds, always with a fraction.
    static QString occurrenceID(const QString &itemID, const QDateTime &start);
    // Sorts stably (all-day first, then by start) and names untitled events.
    static QList<CalendarEvent> displayOrder(const CalendarSource::Events &events);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void authorizationChanged();
    void selectedDateChanged();
    void eventsChanged();

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    QDate today() const;
    void scheduleMidnight();
    void onMidnight();
    void startWatching();

    Defaults &m_defaults;
    Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<CalendarSource> m_store;
    Authorization m_authorization = Authorization::notDetermined;
    QDateTime m_selectedDate;
    QList<CalendarEvent> m_events;
    QDate m_today;
    TaskHandle m_midnightTask;
    quint64 m_generation = 0;
    bool m_watching = false;
};

QString toString(CalendarManager::Authorization authorization);
