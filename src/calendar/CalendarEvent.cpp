#include "calendar/CalendarEvent.h"

namespace {

QJsonValue isoTime(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue(QJsonValue::Null);
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

QJsonObject CalendarEvent::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), isoTime(start)},
        {QStringLiteral("end"), isoTime(end)},
        {QStringLiteral("isAllDay"), isAllDay},
        {QStringLiteral("color"), color.name(QColor::HexRgb)},
    };
}
