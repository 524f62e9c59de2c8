/*
 * Builds Lyrics values of each kind and turns them and their lines into JSON objects.
 */
#include "music/Lyrics.h"

#include <QJsonArray>

QJsonObject LyricLine::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("time"), time},
        {QStringLiteral("text"), text},
    };
}

Lyrics Lyrics::synced(const QList<LyricLine> &lines)
{
    Lyrics lyrics;
    lyrics.kind = Kind::synced;
    lyrics.lines = lines;
    return lyrics;
}

Lyrics Lyrics::plain(const QString &text)
{
    Lyrics lyrics;
    lyrics.kind = Kind::plain;
    lyrics.text = text;
    return lyrics;
}

Lyrics Lyrics::instrumental()
{
    Lyrics lyrics;
    lyrics.kind = Kind::instrumental;
    return lyrics;
}

// A default Lyrics already has kind notFound, no lines and no text.
Lyrics Lyrics::notFound()
{
    return Lyrics();
}

QJsonObject Lyrics::toJson() const
{
    // Each kind carries only its own payload: synced adds a lines array, plain adds text, and the
    // other two kinds have only the kind.
    QJsonObject json{{QStringLiteral("kind"), toString(kind)}};
    switch (kind) {
    case Kind::synced: {
        QJsonArray array;
        for (const LyricLine &line : lines)
            array.append(line.toJson());
        json.insert(QStringLiteral("lines"), array);
        break;
    }
    case Kind::plain:
        json.insert(QStringLiteral("text"), text);
        break;
    case Kind::instrumental:
    case Kind::notFound:
        break;
    }
    return json;
}

QString toString(Lyrics::Kind kind)
{
    switch (kind) {
    case Lyrics::Kind::synced:
        return QStringLiteral("synced");
    case Lyrics::Kind::plain:
        return QStringLiteral("plain");
    case Lyrics::Kind::instrumental:
        return QStringLiteral("instrumental");
    case Lyrics::Kind::notFound:
        return QStringLiteral("notFound");
    }
    // Reached only for a value outside the enum, which gives an empty string.
    return {};
}
