#pragma once

#include "music/LyricsClient.h"

#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class Scheduler;

// Looks tracks up on an LRCLIB server: first the exact signature (title,
// artist, album, whole seconds), then a search by cleaned title and artist,
// at most one request after the other. Answers are never cached here.
class LRCLibClient final : public LyricsClient
{
public:
    // The server's answer, every field optional; JSON null counts as absent.
    struct Record {
        std::optional<double> duration;
        std::optional<bool> instrumental;
        std::optional<QString> plainLyrics;
        std::optional<QString> syncedLyrics;

        // A record from a JSON object; none when a known key has the wrong type.
        static std::optional<Record> fromJson(const QJsonValue &value);
    };

    static constexpr double requestTimeout = 10.0;
    // Answers larger than this are abandoned (a search answer with twenty
    // records of lyrics is a few hundred kilobytes).
    static constexpr qint64 maxResponseBytes = 4 * 1024 * 1024;
    static constexpr const char *userAgent = "halvioapp/1.0 (personal notch app)";

    // `baseURL` is the API root, such as https://lrclib.net/api; the
    // scheduler bounds each request.
    LRCLibClient(const QUrl &baseURL, Scheduler &scheduler);
    ~LRCLibClient() override;

    // https://lrclib.net/api, or the http(s) address in HALVIO_LRCLIB_URL
    // (a self-hosted mirror).
    static QUrl defaultBaseURL();

    QUrl baseURL() const { return m_baseURL; }

    std::unique_ptr<LyricsLookup> lyrics(const Track &track, std::function<void(const Lyrics &)> done) override;

    // The address of the exact lookup and of the search for a track.
    QUrl exactURL(const Track &track) const;
    QUrl searchURL(const Track &track) const;
    // The title without a " - " suffix and "(feat. ...)"-style credits.
    static QString cleanTitle(const QString &title);
    // The record a search answer settles on: among those within 5 s of
    // the track's length (or all, when none is), the first with synced
    // lyrics, else the first.
    static std::optional<Record> pick(const QList<Record> &records, double duration);
    // What a record gives: instrumental, synced (when the LRC text has a
    // timed line), plain, or none.
    static std::optional<Lyrics> lyrics(const Record &record);
    // What an answer's body gives: the exact lookup's one record, or the
    // search's pick among its records (none when any record is malformed).
    // A body that is not JSON, or larger than maxResponseBytes, gives none.
    static std::optional<Lyrics> lyricsFromExactAnswer(const QByteArray &body);
    static std::optional<Lyrics> lyricsFromSearchAnswer(const QByteArray &body, double duration);

private:
    class Job;
    QNetworkAccessManager *network();

    QUrl m_baseURL;
    Scheduler &m_scheduler;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
