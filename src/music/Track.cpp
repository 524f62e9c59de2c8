/*
 * Converts a track's optional artwork address for QML and JSON: an absent address becomes an
 * invalid QVariant or a JSON null rather than an empty string.
 */
#include "music/Track.h"

QVariant Track::artworkURLVariant() const
{
    return artworkURL ? QVariant(*artworkURL) : QVariant();
}

QJsonObject Track::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("album"), album},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("artworkURL"),
         artworkURL ? QJsonValue(artworkURL->toString()) : QJsonValue(QJsonValue::Null)},
    };
}
