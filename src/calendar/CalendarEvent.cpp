/*
 * Serializes an event for the control interface: the times go through StateJson, so an invalid
 * start or end becomes null, and the colour becomes #rrggbb.
 */
#include "calendar/CalendarEvent.h"
#include "base/StateJson.h"

QJsonObject CalendarEvent::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), StateJson::time(start)},
        {QStringLiteral("end"), StateJson::time(end)},
        {QStringLiteral("isAllDay"), isAllDay},
        {QStringLiteral("color"), color.name(QColor::HexRgb)},
    };
}
