/*
 * Gives an affirmation's stored JSON form, with its id written without braces.
 */
#include "reflect/Affirmation.h"

QJsonObject Affirmation::toJson() const
{
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("text"), text},
    };
}
