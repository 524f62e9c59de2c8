#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One event of the selected day, as the calendar view lists it.
struct CalendarEvent
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QDateTime start MEMBER start)
    Q_PROPERTY(QDateTime end MEMBER end)
    Q_PROPERTY(bool isAllDay MEMBER isAllDay)
    Q_PROPERTY(QColor color MEMBER color)

public:
    // The store's identifier of the event followed by its start in seconds since 1970
    // (always with a fractional part), so each occurrence of a repeating event is distinct.
    QString id;
    // "Untitled" when the event has no title.
    QString title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    // Display colour of the event's calendar.
    QColor color;

    QJsonObject toJson() const;

    friend bool operator==(const CalendarEvent &, const CalendarEvent &) = default;
};
