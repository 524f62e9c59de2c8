#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QSizeF>

// The control interface's JSON forms, shared by every manager's state.
namespace StateJson {

// ISO 8601 with milliseconds and the UTC offset; null for no time.
inline QJsonValue time(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue(QJsonValue::Null);
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

inline QJsonObject size(QSizeF size)
{
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

inline QJsonObject rect(const QRectF &rect)
{
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

} // namespace StateJson
