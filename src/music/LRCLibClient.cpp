/*
 * Fetches lyrics for a track from an LRCLIB server and turns the JSON answers into Lyrics.
 * lyrics() creates a Job parented to the client's network manager and starts it from the event
 * loop. The Job sends the exact /get request, falls back to /search when that gives nothing
 * usable, then hands one Lyrics to the callback and deletes itself. The static helpers build the
 * URLs, check the bodies, choose among search results and map a Record to Lyrics, so they work
 * without the network. The handle returned by lyrics() cancels a Job that has not finished when
 * the handle is destroyed.
 */
#include "music/LRCLibClient.h"

#include "base/Scheduler.h"
#include "music/LRCParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace {

QUrl appendingPath(QUrl url, const QString &component)
{
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + component);
    return url;
}

// Every value is percent-encoded in full, "+", "&" and "=" included, so a
// title such as "C++ & Me" reaches the server as it is.
QUrl withQuery(QUrl url, const QList<std::pair<QString, QString>> &items)
{
    QString query;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += u'&';
        // Keys are written as given, so they must already be URL-safe; only values go through
        // toPercentEncoding.
        query += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

// Truncates the length to whole seconds, so 215.9 gives "215". NaN, infinity, zero and negative
// values give "0". The 1e9 cap keeps the cast to qint64 in range.
QString wholeSeconds(double duration)
{
    const qint64 seconds = std::isfinite(duration) && duration > 0 ? qint64(std::min(duration, 1e9)) : 0;
    return QString::number(seconds);
}

// Fills `out` from one key of type T, which is double, bool or otherwise QString. A missing key or
// JSON null leaves `out` empty and still succeeds. Only a present value of the wrong type returns
// false, and that makes Record::fromJson reject the whole record.
template <typename T> bool read(const QJsonObject &object, const QString &key, std::optional<T> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if constexpr (std::is_same_v<T, double>) {
        if (!value.isDouble())
            return false;
        out = value.toDouble();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.isBool())
            return false;
        out = value.toBool();
    } else {
        if (!value.isString())
            return false;
        out = value.toString();
    }
    return true;
}


// The JSON value of an answer's body; null when it is not JSON or too large.
QJsonValue answerValue(const QByteArray &data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An empty body from a failed request is a parse error, so it also gives null. The size limit
    // pairs with the maxResponseBytes + 1 read in Job::finished.
    if (data.size() > LRCLibClient::maxResponseBytes || error.error != QJsonParseError::NoError)
        return {};
    // Arrays stay arrays for the search answer; any other document is taken as an object for the
    // exact answer.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}
} // namespace

std::optional<Lyrics> LRCLibClient::lyricsFromExactAnswer(const QByteArray &body)
{
    // A non-object, a null value or a mistyped field gives none, and so does a valid record that
    // yields no lyrics.
    const std::optional<Record> record = Record::fromJson(answerValue(body));
    return record ? lyrics(*record) : std::nullopt;
}

std::optional<Lyrics> LRCLibClient::lyricsFromSearchAnswer(const QByteArray &body, double duration)
{
    const QJsonValue value = answerValue(body);
    QList<Record> records;
    // A body that is not an array leaves the list empty, and pick then gives none.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            const std::optional<Record> record = Record::fromJson(item);
            // One malformed record discards the whole answer rather than picking among the rest.
            if (!record)
                return std::nullopt;
            records.append(*record);
        }
    }
    const std::optional<Record> record = pick(records, duration);
    return record ? lyrics(*record) : std::nullopt;
}

std::optional<LRCLibClient::Record> LRCLibClient::Record::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Record record;
    // The keys are read in order and the first type mismatch stops the read; keys other than these
    // four are ignored.
    if (!read(object, QStringLiteral("duration"), record.duration)
        || !read(object, QStringLiteral("instrumental"), record.instrumental)
        || !read(object, QStringLiteral("plainLyrics"), record.plainLyrics)
        || !read(object, QStringLiteral("syncedLyrics"), record.syncedLyrics))
        return std::nullopt;
    return record;
}

// One lookup: the exact request, then perhaps the search. Deletes itself
// once it has answered or been cancelled.
class LRCLibClient::Job : public QObject
{
public:
    // Tells finished() whether a failed reply should fall back to the search or end the lookup.
    enum class Step { exact, search };

    // The Job is parented to the network manager that the client owns, so it is deleted with that
    // manager and never outlives the client it refers to.
    Job(LRCLibClient &client, const Track &track, std::function<void(const Lyrics &)> done)
        : QObject(client.network())
        , m_client(client)
        , m_track(track)
        , m_done(std::move(done))
    {
    }

    // If cancel() runs before this queued call arrives, no request is sent.
    void start()
    {
        if (!m_cancelled)
            fetch(m_client.exactURL(m_track), Step::exact);
    }

    // Clearing m_done means the callback never runs. Disconnecting the reply keeps its finished
    // signal, caused by abort(), from reaching finished().
    void cancel()
    {
        m_cancelled = true;
        m_done = nullptr;
        m_timeout.cancel();
        if (QNetworkReply *reply = std::exchange(m_reply, nullptr)) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        deleteLater();
    }

private:
    void fetch(const QUrl &url, Step step)
    {
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", userAgent);
        QNetworkReply *reply = m_client.network()->get(request);
        m_reply = reply;
        // An unknown length arrives as a total of -1 and never trips this check, but the running
        // byte count still does.
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
            if (received > maxResponseBytes || total > maxResponseBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, step] { finished(reply, step); });
        // When the timer fires, abort() makes the reply finish with an error, so the lookup goes
        // on through finished() like any other failure.
        m_timeout = m_client.m_scheduler.after(requestTimeout, [reply] { reply->abort(); });
    }

    void finished(QNetworkReply *reply, Step step)
    {
        // With m_reply and the timer cleared first, a later cancel() finds nothing to abort.
        m_reply = nullptr;
        m_timeout.cancel();
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A network error, or any status other than 200 (such as 404 for an unknown track), counts
        // as no answer and leaves data empty.
        const bool answered = reply->error() == QNetworkReply::NoError && status == 200;
        // Reading one byte past the limit lets answerValue tell an oversized body from one of
        // exactly maxResponseBytes: 4194305 bytes come back and are rejected.
        const QByteArray data = answered ? reply->read(maxResponseBytes + 1) : QByteArray();

        if (step == Step::exact) {
            if (const std::optional<Lyrics> found = lyricsFromExactAnswer(data))
                return finish(*found);
            // The exact step failed or gave no usable lyrics, so the same job runs the search
            // through fetch.
            return fetch(m_client.searchURL(m_track), Step::search);
        }
        // Every outcome of the search step that gives no lyrics, including an empty answer, ends
        // as notFound, so done always receives a value.
        finish(lyricsFromSearchAnswer(data, m_track.duration).value_or(Lyrics::notFound()));
    }

    void finish(const Lyrics &lyrics)
    {
        // Taking the callback out makes it run at most once. Scheduling deleteLater before calling
        // it means that a callback which destroys the handle, and so calls cancel(), finds m_done
        // already empty.
        const std::function<void(const Lyrics &)> done = std::exchange(m_done, nullptr);
        deleteLater();
        if (done)
            done(lyrics);
    }

    LRCLibClient &m_client;
    const Track m_track;
    std::function<void(const Lyrics &)> m_done;
    QNetworkReply *m_reply = nullptr;
    TaskHandle m_timeout;
    bool m_cancelled = false;
};

namespace {
// Cancels the job when the caller drops the lookup. Because m_job is a QPointer, the destructor
// does nothing once the job has deleted itself.
class JobHandle final : public LyricsLookup
{
public:
    explicit JobHandle(QObject *job, std::function<void()> cancel)
        : m_job(job)
        , m_cancel(std::move(cancel))
    {
    }
    ~JobHandle() override
    {
        if (m_job)
            m_cancel();
    }

private:
    QPointer<QObject> m_job;
    std::function<void()> m_cancel;
};
} // namespace

LRCLibClient::LRCLibClient(const QUrl &baseURL, Scheduler &scheduler)
    : m_baseURL(baseURL)
    , m_scheduler(scheduler)
{
}

LRCLibClient::~LRCLibClient() = default;

QUrl LRCLibClient::defaultBaseURL()
{
    // The variable must parse strictly as an http or https URL with a host; anything else falls
    // back to the public server.
    const QString configured = qEnvironmentVariable("HALVIO_LRCLIB_URL");
    if (!configured.isEmpty()) {
        const QUrl url(configured, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty())
            return url;
    }
    return QUrl(QStringLiteral("https://lrclib.net/api"));
}

QNetworkAccessManager *LRCLibClient::network()
{
    // Made on the first lookup, so a session without lyrics holds no network state.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return m_network.get();
}

std::unique_ptr<LyricsLookup> LRCLibClient::lyrics(const Track &track, std::function<void(const Lyrics &)> done)
{
    auto *job = new Job(*this, track, std::move(done));
    // guard becomes null once the job is deleted, so the handle's cancel function never reaches a
    // freed job.
    QPointer<Job> guard(job);
    // Started from the event loop, so the answer never arrives before this returns.
    QMetaObject::invokeMethod(
        job, [job] { job->start(); }, Qt::QueuedConnection);
    return std::make_unique<JobHandle>(job, [guard] {
        if (guard)
            guard->cancel();
    });
}

QUrl LRCLibClient::exactURL(const Track &track) const
{
    return withQuery(appendingPath(m_baseURL, QStringLiteral("get")),
        {
            {QStringLiteral("track_name"), track.title},
            {QStringLiteral("artist_name"), track.artist},
            {QStringLiteral("album_name"), track.album},
            {QStringLiteral("duration"), wholeSeconds(track.duration)},
        });
}

// The search drops album and duration and uses the cleaned title, so it can match where the exact
// signature did not.
QUrl LRCLibClient::searchURL(const Track &track) const
{
    return withQuery(appendingPath(m_baseURL, QStringLiteral("search")),
        {
            {QStringLiteral("track_name"), cleanTitle(track.title)},
            {QStringLiteral("artist_name"), track.artist},
        });
}

// "Song - Live Version (feat. X)" is cut at " - " to "Song". "Song (ft. X) [Live]" loses " (ft.
// X)" and becomes "Song [Live]". Matching ignores case, and the credit word must follow the
// bracket directly.
QString LRCLibClient::cleanTitle(const QString &title)
{
    QString cleaned = title;
    const qsizetype dash = cleaned.indexOf(QStringLiteral(" - "));
    if (dash >= 0)
        cleaned.truncate(dash);
    static const QRegularExpression credits(
        QStringLiteral(R"(\s*[\(\[](feat|ft|with)\.?[^\)\]]*[\)\]])"), QRegularExpression::CaseInsensitiveOption);
    cleaned.remove(credits);
    return cleaned.trimmed();
}

// Take a 200 s track with records of 180 s, 203 s (plain only) and 198 s (synced). The strict 5 s
// window keeps 203 and 198, and 198 wins because it has synced text. A record without a duration
// counts as 0 s.
std::optional<LRCLibClient::Record> LRCLibClient::pick(const QList<Record> &records, double duration)
{
    if (records.isEmpty())
        return std::nullopt;
    QList<Record> considered;
    for (const Record &record : records) {
        if (std::abs(record.duration.value_or(0.0) - duration) < 5.0)
            considered.append(record);
    }
    // When no record is near the length, all of them are considered again rather than giving none.
    if (considered.isEmpty())
        considered = records;
    for (const Record &record : std::as_const(considered)) {
        if (record.syncedLyrics && !record.syncedLyrics->isEmpty())
            return record;
    }
    return considered.first();
}

// Instrumental wins even when lyrics text is present. Synced text that parses to no timed lines
// falls through to the plain text.
std::optional<Lyrics> LRCLibClient::lyrics(const Record &record)
{
    if (record.instrumental.value_or(false))
        return Lyrics::instrumental();
    if (record.syncedLyrics && !record.syncedLyrics->isEmpty()) {
        QList<LyricLine> lines = LRCParser::parse(*record.syncedLyrics);
        if (!lines.isEmpty())
            return Lyrics::synced(lines);
    }
    if (record.plainLyrics && !record.plainLyrics->isEmpty())
        return Lyrics::plain(*record.plainLyrics);
    return std::nullopt;
}
