#include "calendar/CalendarManager.h"
#include "base/StateJson.h"

#include <QJsonArray>

CalendarManager::CalendarManager(QObject *parent)
    : QObject(parent)
{
}

CalendarManager::Authorization CalendarManager::authorization() const
{
    return m_authorization;
}

QDateTime CalendarManager::selectedDate() const
{
    return m_selectedDate;
}

QList<CalendarEvent> CalendarManager::events() const
{
    return m_events;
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
}

void CalendarManager::shiftDay(int days)
{
    Q_UNUSED(days)
}

void CalendarManager::reloadEvents()
{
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
