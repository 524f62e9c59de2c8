/*
 * Turns an alert into QML and JSON forms. A missing app name becomes an invalid QVariant or a JSON
 * null, and the id is written without braces.
 */
#include "alerts/NotchAlert.h"

#include <QJsonArray>

QVariant NotchAlert::appNameVariant() const
{
    return appName ? QVariant(*appName) : QVariant();
}

QJsonObject NotchAlert::toJson() const
{
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("appName"), appName ? QJsonValue(*appName) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("matchedTerms"), QJsonArray::fromStringList(matchedTerms)},
    };
}
