// The LRCLIB client against a local HTTP server that answers like the real
// service. Request timeouts run on the manual scheduler.
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "music/LRCLibClient.h"
#include "music/LyricsManager.h"
#include "support/HttpStub.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {
const QByteArray synced
    = R"({"id":1,"trackName":"Song","artistName":"Band","albumName":"Album","duration":241.0,"instrumental":false,)"
      R"("plainLyrics":"Hello\nWorld","syncedLyrics":"[00:01.00] Hello\n[00:02.50] World"})";
// Its only text is plainLyrics, and syncedLyrics is a JSON null. The case table expects plain
// lyrics from this record after one request, with no search.
const QByteArray plainOnly = R"({"id":2,"duration":241,"instrumental":false,"plainLyrics":"Just words","syncedLyrics":null})";
// Both texts are null and the flag is true. The expected answer is Lyrics::instrumental() after
// one request, so this counts as a final answer and no search follows.
const QByteArray instrumental = R"({"id":3,"duration":241,"instrumental":true,"plainLyrics":null,"syncedLyrics":null})";
// Both texts are present but empty. The table expects the search to run after this reply, so empty
// strings count as no lyrics.
const QByteArray emptyTexts = R"({"id":4,"duration":241,"instrumental":false,"plainLyrics":"","syncedLyrics":""})";
// The body sent with a 404 from the exact endpoint. The cases pair it with a search reply, because
// a miss always leads to a second request.
const QByteArray notFoundBody = R"({"code":404,"name":"TrackNotFound","message":"Failed to find specified track"})";
// Search results in the service's order; only the 243.5 s one is within 5 s of 241.
const QByteArray searchList
    = R"([{"id":10,"duration":200.0,"instrumental":false,"plainLyrics":"far","syncedLyrics":"[00:01.00]far"},)"
      R"({"id":11,"duration":243.5,"instrumental":false,"plainLyrics":"close","syncedLyrics":"[00:03.00]close"}])";
// Neither record is within 5 s of 241: 100.5 is 140.5 s away and 300.25 is 59.25 s away. The case
// table still expects id 13's synced line, and id 12 has only plain text.
const QByteArray searchAllFar = R"([{"id":12,"duration":100.5,"plainLyrics":"plain far"},)"
                                R"({"id":13,"duration":300.25,"plainLyrics":"x","syncedLyrics":"[00:04.00]synced far"}])";

// The title holds characters that must be percent-encoded (+, &, = and spaces), plus a "(feat.
// ...)" part and a " - Live" suffix. The exact query sends the title whole, while the search
// expects only "C++ & Me = You". A duration of 241.9 is expected in the query as "241", not "242".
Track songTrack()
{
    Track track;
    track.id = QStringLiteral("spotify:track:1");
    track.title = QStringLiteral("C++ & Me = You (feat. Someone) - Live");
    track.artist = QStringLiteral("Band");
    track.album = QStringLiteral("Album");
    track.duration = 241.9;
    return track;
}

// One client wired to a local HttpStub. The handler picks the reply by path: a path ending in
// "/get" gets `exact`, and any other path gets `search`. Tests fill both replies before start().
struct ClientFixture {
    ManualClock clock;
    ManualScheduler scheduler {clock};
    // The handler reads these through `this` on every request. A reply changed after start() is
    // what later requests receive, and the abandoned-lookup test relies on that.
    HttpStub::Reply exact;
    HttpStub::Reply search;
    // Members initialise in declaration order. The clock and scheduler exist before the client
    // that takes the scheduler, and the server exists before the client that takes server.url().
    HttpStub server {[this](const HttpStub::Request &request) { return request.path().endsWith("/get") ? exact : search; }};
    LRCLibClient client {server.url(), scheduler};
    // Stays empty until the callback fires. Tests read it to tell "no answer yet" from any real
    // answer, including notFound.
    std::optional<Lyrics> answer;
    // The handle returned by lyrics(). Resetting it abandons the lookup, as the abandoned-lookup
    // test shows, so it must be kept for as long as an answer is awaited.
    std::unique_ptr<LyricsLookup> lookup;

    void start()
    {
        lookup = client.lyrics(songTrack(), [this](const Lyrics &lyrics) { answer = lyrics; });
    }
    // Starts the lookup and spins the event loop until the callback has set `answer`. A wait that
    // runs out is recorded as a failure, and the still-empty optional is returned so the caller's
    // comparison also shows it.
    std::optional<Lyrics> run()
    {
        start();
        EXPECT_TRUE(waitUntil([this] { return answer.has_value(); }));
        return answer;
    }
};

// Splits the raw query on '&' and each pair at its first '='. The order is kept, so tests can
// compare the exact sequence of parameters the client sent.
QList<std::pair<QString, QString>> queryItems(const HttpStub::Request &request)
{
    QList<std::pair<QString, QString>> items;
    for (const QByteArray &pair : request.query().split('&')) {
        // '+' is turned into a space before percent-decoding. This way an encoded "%2B" still
        // decodes to a literal plus, which the "C++" in the title needs.
        const qsizetype eq = pair.indexOf('=');
        // Decoded as a form would be: a bare "+" is a space.
        const auto decode
            = [](QByteArray part) { return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' '))); };
        items.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return items;
}
} // namespace

TEST(LRCLibClient, ExactLookupSendsTheSignatureAndUserAgent)
{
    ClientFixture f;
    f.exact = {200, synced};
    // The two timestamps 00:01.00 and 00:02.50 become 1.0 and 2.5 seconds, with line indexes
    // counting from 0.
    EXPECT_EQ(
        f.run(), Lyrics::synced({LyricLine {0, 1.0, QStringLiteral("Hello")}, LyricLine {1, 2.5, QStringLiteral("World")}}));

    ASSERT_EQ(f.server.requests.size(), 1);
    const HttpStub::Request &request = f.server.requests.first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), "/api/get");
    // The four parameters must arrive in exactly this order. The duration is whole seconds (241.9
    // sent as 241), and the title is sent unshortened.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("track_name"), songTrack().title},
        {QStringLiteral("artist_name"), QStringLiteral("Band")},
        {QStringLiteral("album_name"), QStringLiteral("Album")},
        {QStringLiteral("duration"), QStringLiteral("241")},
    };
    EXPECT_EQ(queryItems(request), expected);
    EXPECT_EQ(request.header("User-Agent"), "halvioapp/1.0 (personal notch app)");
}

TEST(LRCLibClient, FallsBackToTheSearchAndEndsInNotFound)
{
    // Each case gives both replies, the answer expected from the callback, and the number of
    // requests. A count of 2 means the exact reply gave nothing usable and the search ran.
    const struct {
        const char *name;
        HttpStub::Reply exact;
        HttpStub::Reply search;
        Lyrics expected;
        int requests;
    } cases[] = {
        {"plain exact answer", {200, plainOnly}, {}, Lyrics::plain(QStringLiteral("Just words")), 1},
        {"instrumental", {200, instrumental}, {}, Lyrics::instrumental(), 1},
        {"exact miss, close search record", {404, notFoundBody}, {200, searchList},
            Lyrics::synced({LyricLine {0, 3.0, QStringLiteral("close")}}), 2},
        {"empty texts, none close", {200, emptyTexts}, {200, searchAllFar},
            Lyrics::synced({LyricLine {0, 4.0, QStringLiteral("synced far")}}), 2},
        {"search fails", {404, notFoundBody}, {500, "{}"}, Lyrics::notFound(), 2},
        {"search is empty", {404, notFoundBody}, {200, "[]"}, Lyrics::notFound(), 2},
        {"search is not a list", {404, notFoundBody}, {200, synced}, Lyrics::notFound(), 2},
        {"malformed JSON", {200, "{\"syncedLyrics\":"}, {200, "[{]"}, Lyrics::notFound(), 2},
        {"exact answer is a list", {200, searchList}, {404, notFoundBody}, Lyrics::notFound(), 2},
        {"oversized answer", {200, "{\"plainLyrics\":\"" + QByteArray(LRCLibClient::maxResponseBytes, 'a') + "\"}"},
            {404, notFoundBody}, Lyrics::notFound(), 2},
    };
    // A fresh fixture per case, so no request list or cached answer carries over between cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        f.exact = c.exact;
        f.search = c.search;
        EXPECT_EQ(f.run(), c.expected);
        ASSERT_EQ(f.server.requests.size(), c.requests);
        // Whenever the search ran, its query holds only the shortened title and the artist: no
        // album and no duration. The "(feat. ...)" part and the " - Live" suffix are gone.
        if (c.requests == 2) {
            const HttpStub::Request &request = f.server.requests.last();
            EXPECT_EQ(request.path(), "/api/search");
            const QList<std::pair<QString, QString>> expected = {
                {QStringLiteral("track_name"), QStringLiteral("C++ & Me = You")},
                {QStringLiteral("artist_name"), QStringLiteral("Band")},
            };
            EXPECT_EQ(queryItems(request), expected);
        }
    }
}

TEST(LRCLibClient, ASilentServerTimesOutAfterTenSecondsPerRequest)
{
    ClientFixture f;
    // Both replies use status 0, and the timeout steps below show that no answer arrives for
    // either request.
    f.exact = {0, {}};
    f.search = {0, {}};
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.server.requests.size() == 1; }));
    // 0.1 s short of the timeout the exact request must still be pending. The last 0.1 s ends it,
    // and only then is the search sent.
    f.scheduler.advance(LRCLibClient::requestTimeout - 0.1);
    EXPECT_FALSE(f.answer);
    f.scheduler.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return f.server.requests.size() == 2; }));
    EXPECT_FALSE(f.answer);
    // The search gets its own full timeout, counted from when it was sent, after which the lookup
    // answers notFound.
    f.scheduler.advance(LRCLibClient::requestTimeout);
    EXPECT_EQ(f.answer, Lyrics::notFound());
}

TEST(LRCLibClient, AnAbandonedLookupNeverAnswers)
{
    ClientFixture f;
    f.exact = {0, {}};
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.server.requests.size() == 1; }));
    // The lookup is dropped while the exact request is still pending. Then a good reply is set and
    // the clock moves 60 s, far past any timeout, yet no callback fires and no search is sent.
    f.lookup.reset();
    f.exact = {200, synced};
    f.scheduler.advance(60);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.answer);
    EXPECT_EQ(f.server.requests.size(), 1);
}

TEST(LRCLibClient, BaseAddressComesFromTheEnvironment)
{
    // An empty value, a non-http scheme and an unparsable string all fall back to the default
    // address. An http or https address is used as given, trailing slash included.
    const std::pair<const char *, const char *> cases[] = {
        {"", "https://lrclib.net/api"},
        {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api"},
        {"https://mirror.example/lrclib/api/", "https://mirror.example/lrclib/api/"},
        {"file:///etc/passwd", "https://lrclib.net/api"},
        {"not a url", "https://lrclib.net/api"},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        qputenv("HALVIO_LRCLIB_URL", value);
        EXPECT_EQ(LRCLibClient::defaultBaseURL(), QUrl(QString::fromUtf8(expected)));
    }
    // Unset so later tests in the same process build their URLs from the default again.
    qunsetenv("HALVIO_LRCLIB_URL");

    ManualClock clock;
    ManualScheduler scheduler(clock);
    // With a trailing slash on the base path, "get" is appended once: "/lrclib/api/" becomes
    // "/lrclib/api/get", with no doubled slash.
    EXPECT_EQ(LRCLibClient(QUrl(QStringLiteral("https://mirror.example/lrclib/api/")), scheduler).exactURL(songTrack()).path(),
        QStringLiteral("/lrclib/api/get"));
}

TEST(LRCLibClient, TheLyricsManagerAsksTheServerOncePerTrack)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    HttpStub server([](const HttpStub::Request &request) {
        // Any query containing "Other" gets a 404 from both endpoints, so the second track ends in
        // notFound after its exact miss and its search miss.
        return request.query().contains("Other") ? HttpStub::Reply{404, notFoundBody} : HttpStub::Reply{200, synced};
    });
    LyricsManager manager(std::make_unique<LRCLibClient>(server.url(), scheduler));
    Track other = songTrack();
    other.id = QStringLiteral("other");
    other.title = QStringLiteral("Other");

    manager.load(songTrack());
    // load() reports loading at once, before any reply has come in.
    EXPECT_EQ(manager.state(), LyricsManager::State::loading);
    ASSERT_TRUE(waitUntil([&] { return manager.state() == LyricsManager::State::loaded; }));
    EXPECT_TRUE(manager.hasSyncedLyricsFor(songTrack()));

    manager.load(other);
    ASSERT_TRUE(waitUntil([&] { return manager.state() == LyricsManager::State::loaded; }));
    EXPECT_EQ(manager.lyrics(), Lyrics::notFound());
    const qsizetype asked = server.requests.size();
    EXPECT_EQ(asked, 3); // one exact hit, then an exact miss and a search miss

    // Loading either track again reports loaded immediately. No new request follows, even after
    // the event loop runs, so a notFound result is kept per track just like a hit.
    for (const Track &track : {songTrack(), other}) {
        manager.load(track);
        EXPECT_EQ(manager.state(), LyricsManager::State::loaded);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests.size(), asked);
}
