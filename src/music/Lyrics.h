#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One timed line of synced lyrics.
struct LyricLine
{
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(double time MEMBER time)
    Q_PROPERTY(QString text MEMBER text)

public:
    // Position of the line in the time-sorted list, from 0.
    int id = 0;
    // Start of the line in seconds from the beginning of the track.
    double time = 0.0;
    // The words, trimmed; empty for an instrumental gap.
    QString text;

    QJsonObject toJson() const;

    friend bool operator==(const LyricLine &, const LyricLine &) = default;
};

// The outcome of a lyrics lookup: synced lines, plain text, instrumental, or nothing found.
struct Lyrics
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QList<LyricLine> lines MEMBER lines)
    Q_PROPERTY(QString text MEMBER text)

public:
    enum class Kind {
        synced,
        plain,
        instrumental,
        notFound,
    };
    Q_ENUM(Kind)

    Kind kind = Kind::notFound;
    // The lines of `synced` lyrics, sorted by time; empty for every other kind.
    QList<LyricLine> lines;
    // The text of `plain` lyrics; empty for every other kind.
    QString text;

    static Lyrics synced(const QList<LyricLine> &lines);
    static Lyrics plain(const QString &text);
    static Lyrics instrumental();
    static Lyrics notFound();

    QJsonObject toJson() const;

    friend bool operator==(const Lyrics &, const Lyrics &) = default;
};

QString toString(Lyrics::Kind kind);
