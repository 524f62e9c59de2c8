#pragma once

#include "calendar/CalendarEvent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>

// Publishes the calendar access state, the selected day and that day's events. Not wired to
// any calendar yet: every property keeps its initial value (the selected day is not set
// either) and the day navigation does nothing.
class CalendarManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Authorization authorization READ authorization NOTIFY authorizationChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(QList<CalendarEvent> events READ events NOTIFY eventsChanged)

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

    explicit CalendarManager(QObject *parent = nullptr);

    Authorization authorization() const;
    // The start of the day whose events are listed.
    QDateTime selectedDate() const;
    // The selected day's events: all-day events first, then by start time.
    QList<CalendarEvent> events() const;

    // Each stores the value and notifies only when it changed.
    void setAuthorization(Authorization authorization);
    // Callers follow it with reloadEvents().
    void setSelectedDate(const QDateTime &selectedDate);
    void setEvents(const QList<CalendarEvent> &events);

    // Asks for access to the calendars, then reloads. Does nothing yet.
    Q_INVOKABLE void requestAccess();
    // Moves the selected day by `days` and reloads. Does nothing yet.
    Q_INVOKABLE void shiftDay(int days);
    // Reads the selected day's events again. Does nothing yet.
    Q_INVOKABLE void reloadEvents();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void authorizationChanged();
    void selectedDateChanged();
    void eventsChanged();

private:
    Authorization m_authorization = Authorization::notDetermined;
    QDateTime m_selectedDate;
    QList<CalendarEvent> m_events;
};

QString toString(CalendarManager::Authorization authorization);
