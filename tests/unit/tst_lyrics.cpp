// The LRC parser, the lookup client's pure steps, and the lyrics manager on a
// fake client and the manual scheduler.
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "music/LRCLibClient.h"
#include "music/LRCParser.h"
#include "music/LyricsManager.h"
#include "support/FakeLyricsClient.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include <vector>

namespace {
using Lines = std::vector<std::pair<double, QString>>;

Lines timesAndTexts(const QList<LyricLine> &lines)
{
    Lines out;
    // Parsed lines must carry ids 0, 1, 2… in output order, which is checked here. The pairs
    // returned leave the ids out, so the cases compare only times and texts.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].id, i);
        out.emplace_back(lines[i].time, lines[i].text);
    }
    return out;
}

// Calls with the same id give the same title, artist and duration, so repeated calls describe one
// track; the duration defaults to 200 s.
Track track(const QString &id, double duration = 200)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Title ") + id;
    t.artist = QStringLiteral("Artist");
    t.duration = duration;
    return t;
}

Lyrics syncedAt(std::initializer_list<double> times)
{
    QList<LyricLine> lines;
    int id = 0;
    for (double time : times)
        lines.append(LyricLine {id++, time, QStringLiteral("line %1").arg(id)});
    return Lyrics::synced(lines);
}
} // namespace

TEST(LRCParser, ParsesTimedLines)
{
    // A leading byte-order mark, built here from U+FEFF, is expected to be skipped before the
    // first tag.
    const QString bom(QChar(0xFEFF));
    // The cases set the parser's rules. A line counts only when it starts with one or more time
    // tags, each tag yields its own line with the trimmed text, and results are sorted by time
    // with input order kept on ties. [01:05:30] reads like [01:05.30] as 65.3 s, [1:5] as 65 s,
    // and [100:00.5] as 6000.5 s. Metadata tags, indented lines and four-digit fractions yield
    // nothing. So do tags with four-digit minutes, three-digit seconds, a bare dot, no minutes or
    // no closing bracket.
    const struct {
        const char *name;
        QString text;
        Lines expected;
    } cases[] = {
        {"one line", QStringLiteral("[00:12.34]Hello"), {{12.34, QStringLiteral("Hello")}}},
        {"several tags, trimmed text", QStringLiteral("[00:12.34][00:50.00] Hi \n"),
            {{12.34, QStringLiteral("Hi")}, {50.0, QStringLiteral("Hi")}}},
        {"colon fraction, short forms", QStringLiteral("[01:05.30]a\n[01:05:30]b\n[1:5]c\n[100:00.5]d"),
            {{65.0, QStringLiteral("c")}, {65.3, QStringLiteral("a")}, {65.3, QStringLiteral("b")},
                {6000.5, QStringLiteral("d")}}},
        {"metadata and untimed lines",
            QStringLiteral("[ar:Artist]\n[offset:+500]\nplain words\n  [00:01.00]indented\n[00:02.00]x"),
            {{2.0, QStringLiteral("x")}}},
        {"empty timed line", QStringLiteral("[00:05.00]"), {{5.0, QString()}}},
        {"four-digit fraction dropped", QStringLiteral("[00:12.3456]no\n[00:13.345]yes"), {{13.345, QStringLiteral("yes")}}},
        {"malformed tags", QStringLiteral("[0000:01.00]a\n[00:123]b\n[00:1.]c\n[:01]d\n[00:01"), {}},
        {"timestamp after text ignored", QStringLiteral("[00:01.00]one [00:09.00] two"),
            {{1.0, QStringLiteral("one [00:09.00] two")}}},
        {"stable sort", QStringLiteral("[00:20.00]c\n[00:10.00]a\n[00:10.00]b\n[00:05.00]z"),
            {{5.0, QStringLiteral("z")}, {10.0, QStringLiteral("a")}, {10.0, QStringLiteral("b")}, {20.0, QStringLiteral("c")}}},
        {"byte-order mark and CRLF", bom + QStringLiteral("[00:01.00]a\r\n\r\n[00:02.00]b\r\n"),
            {{1.0, QStringLiteral("a")}, {2.0, QStringLiteral("b")}}},
        {"every newline kind",
            QStringLiteral("[00:01]a\r[00:02]b\v[00:03]c\f[00:04]d") + QChar(0x85) + QStringLiteral("[00:05]e") + QChar(0x2028)
                + QStringLiteral("[00:06]f") + QChar(0x2029) + QStringLiteral("[00:07]g"),
            {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}, {4, QStringLiteral("d")},
                {5, QStringLiteral("e")}, {6, QStringLiteral("f")}, {7, QStringLiteral("g")}}},
        {"nothing", QString(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timesAndTexts(LRCParser::parse(c.text)), c.expected);
    }
}

TEST(LRCParser, IndexFindsTheLastLineAtOrBeforeTheTime)
{
    const QList<LyricLine> lines = syncedAt({0, 10, 20}).lines;
    const struct {
        double at;
        std::optional<qsizetype> expected;
    } cases[] = {{-1, std::nullopt}, {0, 0}, {9.99, 0}, {10, 1}, {19.5, 1}, {1000, 2}, {std::nan(""), std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(LRCParser::index(lines, c.at), c.expected);
    }
    EXPECT_EQ(LRCParser::index({}, 5), std::nullopt);
}

TEST(LRCLibClient, CleansTitlesForTheSearch)
{
    // Cleaning cuts a " - " suffix, removes parenthesised or bracketed feat, ft and with parts,
    // and trims the ends. A dash with no spaces around it stays. Removing a bracket from mid-title
    // leaves a single space, as "Song Tail" shows.
    const std::pair<const char *, const char *> cases[] = {
        {"Song Name - 2011 Remaster", "Song Name"},
        {"Song Name (Feat. Someone)", "Song Name"},
        {"Song (with Someone) - Live", "Song"},
        {"Song [ft Other] Tail", "Song Tail"},
        {"  Plain  ", "Plain"},
        {"No-Dash-Here", "No-Dash-Here"},
    };
    for (const auto &[title, cleaned] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(LRCLibClient::cleanTitle(QString::fromUtf8(title)), QString::fromUtf8(cleaned));
    }
}

TEST(LRCLibClient, DecodesRecordsAndTurnsThemIntoLyrics)
{
    using Record = LRCLibClient::Record;
    const auto decode = [](const char *json) { return Record::fromJson(QJsonDocument::fromJson(json).object()); };
    // The instrumental flag wins over any lyrics text. Synced text with at least one timed line
    // becomes synced lyrics, while synced text with none falls back to the plain text. Null or
    // empty fields on both sides give nullopt, meaning the record has no lyrics. Fields such as id
    // and duration may be absent.
    const struct {
        const char *json;
        std::optional<Lyrics> expected;
    } cases[] = {
        {R"({"instrumental":true,"syncedLyrics":"[00:01.00]a","plainLyrics":"a"})", Lyrics::instrumental()},
        {R"({"id":3,"duration":243.5,"instrumental":false,"syncedLyrics":"[00:01.00]a","plainLyrics":"a"})",
            Lyrics::synced({LyricLine {0, 1.0, QStringLiteral("a")}})},
        {R"({"syncedLyrics":"no timed line","plainLyrics":"words"})", Lyrics::plain(QStringLiteral("words"))},
        {R"({"instrumental":false,"syncedLyrics":null,"plainLyrics":null})", std::nullopt},
        {R"({"syncedLyrics":"","plainLyrics":""})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<Record> record = decode(c.json);
        ASSERT_TRUE(record);
        EXPECT_EQ(LRCLibClient::lyrics(*record), c.expected);
    }
    // fromJson rejects a record whose fields have the wrong JSON type, such as a string duration
    // or a numeric syncedLyrics, and any value that is not an object.
    EXPECT_FALSE(decode(R"({"duration":"243"})"));
    EXPECT_FALSE(decode(R"({"syncedLyrics":7})"));
    EXPECT_FALSE(Record::fromJson(QJsonValue(3)));
}

TEST(LRCLibClient, PicksTheCloseRecordWithSyncedLyrics)
{
    using Record = LRCLibClient::Record;
    // Each record's plain text is its duration written out, or -1 without one, so no two records
    // here share their text.
    const auto record = [](std::optional<double> duration, const char *synced) {
        Record r;
        r.duration = duration;
        if (synced)
            r.syncedLyrics = QString::fromUtf8(synced);
        r.plainLyrics = QStringLiteral("%1").arg(duration.value_or(-1));
        return r;
    };
    const Record far = record(200, "[00:01]far");
    const Record close = record(243, "[00:01]close");
    const Record closePlain = record(239, nullptr);
    const Record noDuration = record(std::nullopt, "[00:01]none");

    // A record counts as close when its duration is less than 5 s from the track's. The cases
    // choose in this order: a close record with synced lyrics, then any close record, then the
    // first record with synced lyrics, then the first record; an empty list gives nullopt. For 241
    // s, 239 and 243 are both 2 s away, and 243 wins only because it has synced lyrics.
    EXPECT_EQ(LRCLibClient::pick({far, closePlain, close}, 241)->duration, 243);
    EXPECT_EQ(LRCLibClient::pick({far, closePlain}, 241)->duration, 239); // close ones first, even without synced
    EXPECT_EQ(LRCLibClient::pick({record(100, nullptr), far, noDuration}, 241)->duration, 200); // none close: first synced
    EXPECT_EQ(LRCLibClient::pick({record(100, nullptr)}, 241)->duration, 100);
    EXPECT_EQ(LRCLibClient::pick({record(236, "[00:01]x")}, 241)->duration,
        236); // exactly 5 s away is not close, but all are considered
    EXPECT_FALSE(LRCLibClient::pick({}, 241));
}

namespace {
struct ManagerFixture {
    ManualClock clock;
    ManualScheduler scheduler {clock};
    // The manager takes ownership of the client through the unique_ptr below. This raw pointer
    // stays usable for answers and requested because the manager, declared after it, lives as long
    // as the fixture.
    FakeLyricsClient *client = new FakeLyricsClient(scheduler);
    LyricsManager manager {std::unique_ptr<LyricsClient>(client)};
};
} // namespace

TEST(LyricsManager, LooksATrackUpOnceAndShowsTheAnswer)
{
    ManagerFixture f;
    // The fake client answers by track id from this map. The advances in these tests show an
    // answer arrives more than 0.5 s and at most 1 s after its request.
    f.client->answers.insert(QStringLiteral("a"), syncedAt({1, 2}));
    QSignalSpy changed(&f.manager, &LyricsManager::stateChanged);

    f.manager.load(track(QStringLiteral("a")));
    // A second load of the same track during its lookup starts no new request, as a requested size
    // of 1 confirms, and emits no further stateChanged. The two signals counted are the move to
    // loading and the move to loaded.
    f.manager.load(track(QStringLiteral("a")));
    EXPECT_EQ(f.manager.state(), LyricsManager::State::loading);
    f.scheduler.advance(1);
    EXPECT_EQ(f.client->requested.size(), 1u);
    EXPECT_EQ(f.manager.state(), LyricsManager::State::loaded);
    EXPECT_EQ(f.manager.lyrics(), syncedAt({1, 2}));
    EXPECT_EQ(f.manager.linesVariant().size(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(f.manager.hasSyncedLyricsFor(track(QStringLiteral("a"))));
    EXPECT_FALSE(f.manager.hasSyncedLyricsFor(track(QStringLiteral("b"))));
}

TEST(LyricsManager, TheLastRequestedTrackWins)
{
    ManagerFixture f;
    f.client->answers.insert(QStringLiteral("a"), Lyrics::plain(QStringLiteral("A")));
    f.client->answers.insert(QStringLiteral("b"), Lyrics::plain(QStringLiteral("B")));

    // A new track while the first is looked up: the first answer is dropped.
    f.manager.load(track(QStringLiteral("a")));
    f.scheduler.advance(0.5);
    f.manager.load(track(QStringLiteral("b")));
    f.scheduler.advance(0.5);
    // At 1 s the answer for a has arrived but is dropped, and b, asked at 0.5 s, has not answered
    // yet, so the state is still loading.
    EXPECT_EQ(f.manager.state(), LyricsManager::State::loading);
    f.scheduler.advance(0.5);
    EXPECT_EQ(f.manager.lyrics(), Lyrics::plain(QStringLiteral("B")));

    // No track during a lookup: back to idle, and the late answer is dropped.
    f.manager.load(track(QStringLiteral("c")));
    f.manager.load(std::nullopt);
    EXPECT_EQ(f.manager.state(), LyricsManager::State::idle);
    f.scheduler.advance(5);
    EXPECT_EQ(f.manager.state(), LyricsManager::State::idle);
    EXPECT_FALSE(f.manager.currentTrackID());
    // After the answer for c would have come, no track is current and nothing is left queued on
    // the scheduler.
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
}

TEST(LyricsManager, AnswersSeenBeforeComeFromTheCache)
{
    ManagerFixture f;
    f.client->answers.insert(QStringLiteral("a"), syncedAt({1}));
    for (const char *id : {"a", "missing"}) {
        f.manager.load(track(QString::fromLatin1(id)));
        f.scheduler.advance(1);
    }
    ASSERT_EQ(f.client->requested.size(), 2u);

    // A found answer and notFound are both cached. After clearing with nullopt, loading the track
    // again is loaded at once with the earlier result, and the request count stays at the two from
    // the first pass.
    for (const auto &[id, expected] : {std::pair {"a", syncedAt({1})}, std::pair {"missing", Lyrics::notFound()}}) {
        SCOPED_TRACE(id);
        f.manager.load(std::nullopt);
        f.manager.load(track(QString::fromLatin1(id)));
        EXPECT_EQ(f.manager.state(), LyricsManager::State::loaded);
        EXPECT_EQ(f.manager.lyrics(), expected);
    }
    EXPECT_EQ(f.client->requested.size(), 2u);
}

TEST(LyricsManager, StateShowsTheLineAheadOfThePosition)
{
    ManagerFixture f;
    f.client->answers.insert(QStringLiteral("a"), syncedAt({10, 20}));
    // With nothing loaded, the lyrics field of the state is null.
    EXPECT_TRUE(f.manager.stateJson(0).value(QStringLiteral("lyrics")).isNull());
    f.manager.load(track(QStringLiteral("a")));
    f.scheduler.advance(1);

    const std::pair<double, QJsonValue> cases[] = {{9.6, QJsonValue::Null}, {9.75, 0}, {19.6, 0}, {19.75, 1}, {500, 1}};
    for (const auto &[position, line] : cases) {
        SCOPED_TRACE(position);
        const QJsonObject state = f.manager.stateJson(position);
        EXPECT_EQ(state.value(QStringLiteral("state")), QStringLiteral("loaded"));
        EXPECT_EQ(state.value(QStringLiteral("lyrics")).toObject().value(QStringLiteral("kind")), QStringLiteral("synced"));
        EXPECT_EQ(state.value(QStringLiteral("currentLine")), line);
    }
}
