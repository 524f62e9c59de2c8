// The music manager on a fake player bridge and the manual scheduler; the reading of
// MPRIS properties; the accent colour; desktop entries.
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "music/AudioVisualizer.h"
#include "music/DesktopEntries.h"
#include "music/MprisPlayerBridge.h"
#include "music/MusicManager.h"
#include "support/FakePlayerBridge.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {
PlayerApp player(const QString &name)
{
    // The bus name is the MPRIS prefix followed by the short name, and the short name also fills
    // the next two fields; the last field is false.
    return PlayerApp{QStringLiteral("org.mpris.MediaPlayer2.") + name, name, name, false};
}
const PlayerApp spotify = player(QStringLiteral("spotify"));
const PlayerApp mpv = player(QStringLiteral("mpv"));

PlayerSnapshot snapshot(const PlayerApp &app, const QString &id, bool playing, double position = 10.0,
                        double duration = 200.0)
{
    PlayerSnapshot s;
    s.app = app;
    // Each snapshot's track uses its id as a title suffix, with a fixed artist and album, the
    // given duration and no artwork. The position defaults to 10 s into a 200 s track.
    s.track = Track{id, QStringLiteral("Title ") + id, QStringLiteral("Artist"), QStringLiteral("Album"), duration, {}};
    s.isPlaying = playing;
    s.position = position;
    return s;
}

struct MusicFixture {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    // Ownership of the bridge passes to the music manager, and the raw pointer lets tests set
    // players, answer readings and inspect sent commands for the fixture's lifetime.
    FakePlayerBridge *bridge = new FakePlayerBridge;
    MusicManager music{clock, scheduler, std::unique_ptr<PlayerBridge>(bridge)};
    std::vector<std::optional<Track>> trackChanges;

    MusicFixture()
    {
        // Every track change is recorded, including nullopt when playback ends, so tests can count
        // how often each is told.
        music.onTrackChange = [this](const std::optional<Track> &track) { trackChanges.push_back(track); };
    }
    // Starts with these players answering these snapshots.
    void start(const QList<PlayerApp> &players, const QList<PlayerSnapshot> &snapshots)
    {
        // The players and snapshots must be in place before start(), since tests check the chosen
        // player right after it returns.
        bridge->players = players;
        bridge->snapshots = snapshots;
        music.start();
    }
};
} // namespace

TEST(MprisState, ReadsTheRulesOfEachProperty)
{
    // Lengths and positions are in microseconds: an mpris:length of 215000000 reads as 215.0 s and
    // a Position of 83500000 as 83.5 s.
    const QVariantMap full{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/0")))},
        {QStringLiteral("xesam:title"), QStringLiteral("Sine A")},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("First"), QStringLiteral("Second")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Album")},
        {QStringLiteral("mpris:length"), qlonglong(215000000)},
        {QStringLiteral("mpris:artUrl"), QStringLiteral("http://i.example.com/a.jpg")},
    };
    // An invalid QVariant removes the key, so one helper builds both the missing-field and the
    // replaced-field cases.
    const auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap m = full;
        if (value.isValid())
            m.insert(key, value);
        else
            m.remove(key);
        return m;
    };
    struct Case {
        const char *name;
        QString status;
        QVariantMap metadata;
        QVariant shuffle;
        bool hasSnapshot;
        bool playing;
        QString id;
        QString artist;
        std::optional<QString> art;
    };
    const QString https = QStringLiteral("https://i.example.com/a.jpg");
    const std::vector<Case> cases{
        {"playing", QStringLiteral("Playing"), full, true, true, true, QStringLiteral("/0"), QStringLiteral("First"), https},
        {"paused is not playing", QStringLiteral("Paused"), full, {}, true, false, QStringLiteral("/0"), QStringLiteral("First"), https},
        {"stopped gives nothing", QStringLiteral("Stopped"), full, {}, false, false, {}, {}, {}},
        {"no title gives nothing", QStringLiteral("Playing"), with(QStringLiteral("xesam:title"), {}), {}, false, false, {}, {}, {}},
        {"no track id: the title", QStringLiteral("Playing"), with(QStringLiteral("mpris:trackid"), {}), {}, true, true,
         QStringLiteral("Sine A"), QStringLiteral("First"), https},
        {"NoTrack id: the title", QStringLiteral("Playing"),
         with(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))),
         {}, true, true, QStringLiteral("Sine A"), QStringLiteral("First"), https},
        {"artist as one text", QStringLiteral("Playing"), with(QStringLiteral("xesam:artist"), QStringLiteral("Solo")), {}, true,
         true, QStringLiteral("/0"), QStringLiteral("Solo"), https},
        {"no artist, no art", QStringLiteral("Playing"), with(QStringLiteral("mpris:artUrl"), {}), {}, true, true,
         QStringLiteral("/0"), QStringLiteral("First"), std::nullopt},
        {"loopback http kept", QStringLiteral("Playing"), with(QStringLiteral("mpris:artUrl"), QStringLiteral("http://127.0.0.1:8080/c.png")),
         {}, true, true, QStringLiteral("/0"), QStringLiteral("First"), QStringLiteral("http://127.0.0.1:8080/c.png")},
        {"localhost http kept", QStringLiteral("Playing"), with(QStringLiteral("mpris:artUrl"), QStringLiteral("http://localhost/c.png")),
         {}, true, true, QStringLiteral("/0"), QStringLiteral("First"), QStringLiteral("http://localhost/c.png")},
        {"file kept", QStringLiteral("Playing"), with(QStringLiteral("mpris:artUrl"), QStringLiteral("file:///tmp/cover.png")), {}, true,
         true, QStringLiteral("/0"), QStringLiteral("First"), QStringLiteral("file:///tmp/cover.png")},
        {"other schemes dropped", QStringLiteral("Playing"), with(QStringLiteral("mpris:artUrl"), QStringLiteral("ftp://host/c.png")), {},
         true, true, QStringLiteral("/0"), QStringLiteral("First"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap properties{{QStringLiteral("PlaybackStatus"), c.status},
                               {QStringLiteral("Metadata"), c.metadata},
                               {QStringLiteral("Position"), qlonglong(83500000)}};
        if (c.shuffle.isValid())
            properties.insert(QStringLiteral("Shuffle"), c.shuffle);
        const auto s = parseMprisState(mpv, properties);
        ASSERT_EQ(s.has_value(), c.hasSnapshot);
        if (!s)
            continue;
        EXPECT_EQ(s->app, mpv);
        EXPECT_EQ(s->isPlaying, c.playing);
        EXPECT_EQ(s->track.id, c.id);
        EXPECT_EQ(s->track.artist, c.artist);
        EXPECT_DOUBLE_EQ(s->track.duration, 215.0);
        EXPECT_DOUBLE_EQ(s->position, 83.5);
        EXPECT_EQ(s->isShuffling, c.shuffle.toBool());
        // The artwork URL is compared as text, so an absent URL matches an expected nullopt.
        EXPECT_EQ(s->track.artworkURL ? std::optional<QString>(s->track.artworkURL->toString()) : std::nullopt, c.art);
    }
}

TEST(MusicManager, PrefersPlayingThenLastActiveThenShown)
{
    struct Case {
        const char *name;
        bool spotifyPlaying;
        bool mpvPlaying;
        std::optional<PlayerApp> notified;
        PlayerApp expected;
    };
    // The cases fix the order. A playing player beats a paused one even when the paused one was
    // notified. Among several playing or several paused players, the notified one wins. With none
    // notified, the first in the list is taken.
    const std::vector<Case> cases{
        {"both playing, no notification: Spotify", true, true, std::nullopt, spotify},
        {"both playing, mpv notified: mpv", true, true, mpv, mpv},
        {"Spotify paused, mpv playing: mpv despite Spotify's notification", false, true, spotify, mpv},
        {"both paused, mpv notified: mpv", false, false, mpv, mpv},
        {"both paused, nothing notified: the first", false, false, std::nullopt, spotify},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MusicFixture f;
        f.start({spotify, mpv}, {snapshot(spotify, QStringLiteral("s"), c.spotifyPlaying),
                                 snapshot(mpv, QStringLiteral("m"), c.mpvPlaying)});
        if (c.notified)
            f.bridge->notify(*c.notified);
        ASSERT_TRUE(f.music.app());
        EXPECT_EQ(f.music.app()->busName, c.expected.busName);
    }
}

TEST(MusicManager, BothPausedKeepsTheShownPlayer)
{
    MusicFixture f;
    // mpv alone first, then Spotify arrives paused too.
    f.start({mpv}, {snapshot(mpv, QStringLiteral("m"), false)});
    // The new snapshots are in place before the player list changes, so whatever reading that
    // change leads to sees both players.
    f.bridge->snapshots = {snapshot(spotify, QStringLiteral("s"), false), snapshot(mpv, QStringLiteral("m"), false)};
    f.bridge->setPlayers({spotify, mpv});
    // With both paused and no notice, the player already shown stays, even though the newly added
    // player comes first in the list.
    EXPECT_EQ(f.music.app()->busName, mpv.busName);
}

TEST(MusicManager, KeepsTheAnchorWithinOneSecondOfDrift)
{
    struct Case {
        double drift;
        bool reanchors;
    };
    // The manager extrapolates from its anchor: 10 s at the last reading plus 5 s on the clock
    // gives 15 s. A reported 15.8 or 14.2 differs by under a second and leaves the anchor in
    // place, so elapsed stays 15. A report of 16.5 or 13.5 replaces it.
    for (const Case c : {Case{0.8, false}, Case{-0.8, false}, Case{1.5, true}, Case{-1.5, true}}) {
        SCOPED_TRACE(c.drift);
        MusicFixture f;
        f.start({mpv}, {snapshot(mpv, QStringLiteral("m"), true, 10.0)});
        f.clock.advance(5.0);
        // The player reports 15 + drift where 15 is expected.
        f.bridge->snapshots = {snapshot(mpv, QStringLiteral("m"), true, 15.0 + c.drift)};
        f.music.refresh();
        EXPECT_DOUBLE_EQ(f.music.elapsed(f.clock.now()), c.reanchors ? 15.0 + c.drift : 15.0);
    }
}

TEST(MusicManager, ElapsedStaysWithinTheTrack)
{
    MusicFixture f;
    // Before start there is no track, and elapsed is 0.
    EXPECT_DOUBLE_EQ(f.music.elapsed(f.clock.now()), 0.0);
    f.start({mpv}, {snapshot(mpv, QStringLiteral("m"), true, 190.0, 200.0)});
    const QDateTime anchor = f.clock.now();
    struct Case {
        double offset;
        double expected;
    };
    // Elapsed is clamped to the track. 190 + 60 would be 250 but stops at the 200 s duration, and
    // 500 s before the anchor stops at 0.
    for (const Case c : {Case{0, 190}, Case{5, 195}, Case{60, 200}, Case{-500, 0}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_DOUBLE_EQ(f.music.elapsed(anchor.addMSecs(qint64(c.offset * 1000))), c.expected);
    }
}

TEST(MusicManager, PlayPauseIsOptimisticAndTheStaleReadingIsDropped)
{
    MusicFixture f;
    f.start({mpv}, {snapshot(mpv, QStringLiteral("m"), true, 10.0)});
    // holdReads keeps each reading unanswered until the test calls answer(), so the test sets by
    // hand the order in which commands and readings land.
    f.bridge->holdReads = true;
    f.clock.advance(1.0);
    // The pause takes effect before the player confirms it. isPlaying drops at once, and elapsed
    // freezes at 11 s (10 s plus the 1 s advance) however far ahead it is asked.
    f.music.togglePlayPause();
    EXPECT_FALSE(f.music.isPlaying());
    EXPECT_DOUBLE_EQ(f.music.elapsed(f.clock.now().addSecs(30)), 11.0);
    ASSERT_EQ(f.bridge->sent.size(), 1);
    EXPECT_EQ(f.bridge->sent[0].second.kind, PlayerCommand::Kind::playPause);

    // A poll that started before the command lands 0.3 s later with the old state.
    f.music.refresh();
    f.scheduler.advance(0.3);
    // This answer still says playing at 11.3 s, but it belongs to a reading started before the
    // command, so it is dropped and the paused state stays.
    f.bridge->answer({snapshot(mpv, QStringLiteral("m"), true, 11.3)});
    EXPECT_FALSE(f.music.isPlaying());

    // 0.6 s after the command the player's truth shows.
    f.scheduler.advance(0.3);
    // By 0.6 s after the command one reading is held again; readCount 3 counts the reading at
    // start, the refresh and this one.
    ASSERT_EQ(f.bridge->heldReads.size(), 1);
    f.bridge->answer({snapshot(mpv, QStringLiteral("m"), false, 11.0)});
    EXPECT_FALSE(f.music.isPlaying());
    EXPECT_EQ(f.bridge->readCount, 3);
}

TEST(MusicManager, AChangeNoticeDuringAReadingIsReadAgainAfterIt)
{
    MusicFixture f;
    f.start({mpv, spotify}, {snapshot(mpv, QStringLiteral("m"), false), snapshot(spotify, QStringLiteral("s"), true)});
    ASSERT_EQ(f.music.app(), spotify);

    // A poll is out when mpv starts playing; its answer predates the change.
    f.bridge->holdReads = true;
    f.music.refresh();
    // The notice arrives while the refresh's reading is held. That reading's answer still shows
    // the notified player paused, so it leaves the current player in place, and a second reading
    // is then held for the notice.
    f.bridge->notify(mpv);
    f.bridge->answer({snapshot(mpv, QStringLiteral("m"), false), snapshot(spotify, QStringLiteral("s"), true)});
    EXPECT_EQ(f.music.app(), spotify);

    ASSERT_EQ(f.bridge->heldReads.size(), 1);
    f.bridge->answer({snapshot(mpv, QStringLiteral("m"), true), snapshot(spotify, QStringLiteral("s"), true)});
    EXPECT_EQ(f.music.app(), mpv);
    // Once the second answer is in, no reading is left waiting.
    EXPECT_TRUE(f.bridge->heldReads.isEmpty());
}

TEST(MusicManager, CommandsCarryTheirArgumentsAndNeedAPlayer)
{
    MusicFixture f;
    f.music.togglePlayPause();
    f.music.nextTrack();
    f.music.seek(10);
    f.music.toggleShuffle();
    // With no player, every command is dropped rather than queued: nothing is sent now, and the
    // later start sends none of them.
    EXPECT_TRUE(f.bridge->sent.isEmpty());

    f.start({mpv}, {snapshot(mpv, QStringLiteral("/3"), true, 10.0)});
    f.music.seek(83);
    // Seeking moves elapsed to the target at once, and the sent command carries both the target
    // and the track id "/3".
    EXPECT_DOUBLE_EQ(f.music.elapsed(f.clock.now()), 83.0);
    f.music.toggleShuffle();
    // Shuffle flips locally as well as being sent.
    EXPECT_TRUE(f.music.isShuffling());
    f.music.nextTrack();
    f.music.previousTrack();
    // The togglePlayPause given before start is absent, so only commands given with a player are
    // expected.
    const QList<PlayerCommand> expected{{PlayerCommand::Kind::seek, 83.0, QStringLiteral("/3")},
                                        {PlayerCommand::Kind::toggleShuffle, 0, {}},
                                        {PlayerCommand::Kind::next, 0, {}},
                                        {PlayerCommand::Kind::previous, 0, {}}};
    ASSERT_EQ(f.bridge->sent.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.bridge->sent[i].first, mpv);
        EXPECT_EQ(f.bridge->sent[i].second, expected[i]);
    }
}

TEST(MusicManager, TheEndOfPlaybackIsToldOnceAndThePollStopsWithTheLastPlayer)
{
    MusicFixture f;
    f.start({}, {});
    // With no player there is nothing to poll, so no task is queued and no track change is told.
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    EXPECT_TRUE(f.trackChanges.empty());

    f.bridge->snapshots = {snapshot(mpv, QStringLiteral("m"), true)};
    f.bridge->setPlayers({mpv});
    // A player appearing queues one poll. By 2 s the bridge has been read twice in all, and the
    // track change is told once.
    EXPECT_EQ(f.scheduler.pendingCount(), 1);
    f.scheduler.advance(2.0);
    EXPECT_EQ(f.bridge->readCount, 2);
    ASSERT_EQ(f.trackChanges.size(), 1u);
    EXPECT_EQ(f.trackChanges[0]->id, QStringLiteral("m"));

    f.bridge->snapshots = {};
    f.bridge->setPlayers({});
    // When the last player leaves, the track, the player and the playing state clear. The end is
    // told once, as nullopt, and no poll remains queued.
    f.music.refresh();
    EXPECT_FALSE(f.music.track());
    EXPECT_FALSE(f.music.app());
    EXPECT_FALSE(f.music.isPlaying());
    ASSERT_EQ(f.trackChanges.size(), 2u);
    EXPECT_FALSE(f.trackChanges[1]);
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
}

TEST(MusicManager, TheLastWantedArtworkWinsAndGivesTheAccent)
{
    MusicFixture f;
    PlayerSnapshot first = snapshot(mpv, QStringLiteral("1"), true);
    first.track.artworkURL = QUrl(QStringLiteral("https://example.com/1.png"));
    PlayerSnapshot second = snapshot(mpv, QStringLiteral("2"), true);
    second.track.artworkURL = QUrl(QStringLiteral("https://example.com/2.png"));
    f.start({mpv}, {first});
    f.bridge->snapshots = {second};
    f.music.refresh();
    // Each track with artwork asks the bridge for its bytes, and fetches keeps each request's
    // callback in request order.
    ASSERT_EQ(f.bridge->fetches.size(), 2);

    const auto png = [](QColor colour) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // The answers come in reverse order. The second track's red image comes first; the stale green
    // one for the first track comes later and is ignored. The accent hue is therefore red's, 0.
    f.bridge->fetches[1].second(png(QColor(200, 20, 20)));
    f.bridge->fetches[0].second(png(QColor(20, 200, 20)));
    ASSERT_TRUE(f.music.artwork());
    EXPECT_EQ(f.music.artwork()->size(), QSize(40, 30));
    EXPECT_NEAR(f.music.accentColor().hueF(), 0.0, 0.01);

    // Bytes that are no image clear the artwork and whiten the accent.
    PlayerSnapshot third = snapshot(mpv, QStringLiteral("3"), true);
    third.track.artworkURL = QUrl(QStringLiteral("https://example.com/3.png"));
    f.bridge->snapshots = {third};
    f.music.refresh();
    // Bytes that do not decode leave no artwork and set the accent to white rather than keeping
    // the last colour.
    f.bridge->fetches[2].second(QByteArrayLiteral("not an image"));
    EXPECT_FALSE(f.music.artwork());
    EXPECT_EQ(f.music.accentColor(), QColor(Qt::white));
}

TEST(AccentColor, PicksTheMostColourfulBrightPixel)
{
    struct Case {
        const char *name;
        QColor fill;
        std::optional<QColor> patch;
        bool white;
        double brightness;
    };
    // The cases set the rules. Pale colours at saturation 0.15, grey and black all give white. A
    // colour that is found is brought into saturation 0.5 to 0.85 and has its brightness raised,
    // so a dark red at 0.45 comes out at 0.9 and a blue at 0.95 keeps 0.95. A colourful patch
    // covering a quarter of the image wins over a grey fill.
    const std::vector<Case> cases{
        {"pale colours at saturation 0.15", QColor::fromHsvF(0.6f, 0.15f, 0.9f), QColor::fromHsvF(0.1f, 0.15f, 0.8f), true, 1.0},
        {"grey", QColor(128, 128, 128), std::nullopt, true, 1.0},
        {"black", QColor(0, 0, 0), std::nullopt, true, 1.0},
        {"saturated dark red", QColor::fromHsvF(0.0f, 1.0f, 0.45f), std::nullopt, false, 0.9},
        {"a bright blue patch on grey", QColor(90, 90, 90), QColor::fromHsvF(0.66f, 0.95f, 0.95f), false, 0.95},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(c.fill);
        if (c.patch) {
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 60; ++x)
                    image.setPixelColor(x, y, *c.patch);
        }
        const auto colour = notchAccentColor(image);
        ASSERT_TRUE(colour);
        if (c.white) {
            EXPECT_EQ(*colour, QColor(Qt::white));
            continue;
        }
        EXPECT_NEAR(colour->valueF(), c.brightness, 0.01);
        EXPECT_GE(colour->saturationF(), 0.5);
        EXPECT_LE(colour->saturationF(), 0.851);
    }
    // A null image gives no colour at all, not white.
    EXPECT_FALSE(notchAccentColor(QImage()));
}

TEST(MusicManager, OpensTheShownPlayerOrLaunchesOne)
{
    MusicFixture f;
    PlayerApp raisable = mpv;
    raisable.canRaise = true;
    f.start({raisable}, {snapshot(raisable, QStringLiteral("m"), true)});
    // The shown player can raise itself, so opening it raises it instead of launching anything.
    f.music.openPlayer();
    ASSERT_EQ(f.bridge->raised.size(), 1);
    f.music.openPlayer(spotify);
    // A player passed in is launched by its short name.
    EXPECT_EQ(f.bridge->launched, QStringList{QStringLiteral("spotify")});
    // Only the offered players are launched by name.
    f.music.launchPlayer(QStringLiteral("/bin/evil"));
    EXPECT_EQ(f.bridge->launched.size(), 1);
}

TEST(MusicManager, StateReportsThePlayerAndTheExtrapolatedPosition)
{
    MusicFixture f;
    f.start({mpv}, {snapshot(mpv, QStringLiteral("m"), true, 10.0)});
    f.clock.advance(2.5);
    const QJsonObject state = f.music.stateJson();
    EXPECT_EQ(state[QStringLiteral("app")].toObject()[QStringLiteral("busName")].toString(), mpv.busName);
    EXPECT_EQ(state[QStringLiteral("app")].toObject()[QStringLiteral("identity")].toString(), QStringLiteral("mpv"));
    // Elapsed is extrapolated at the time of the call: 10 s at the reading plus 2.5 s on the clock
    // gives 12.5.
    EXPECT_DOUBLE_EQ(state[QStringLiteral("elapsed")].toDouble(), 12.5);
    EXPECT_EQ(state[QStringLiteral("track")].toObject()[QStringLiteral("id")].toString(), QStringLiteral("m"));
    EXPECT_TRUE(state[QStringLiteral("isPlaying")].toBool());
    // With no artwork fetched, the accent is white, written as #ffffff, and artwork is null.
    EXPECT_EQ(state[QStringLiteral("accentColor")].toString(), QStringLiteral("#ffffff"));
    EXPECT_TRUE(state[QStringLiteral("artwork")].isNull());
}

TEST(DesktopEntries, SplitsExecLinesAndDropsFieldCodes)
{
    struct Case {
        QString exec;
        QStringList expected;
    };
    // The cases give the splitting rules. Words split on spaces only, so ";" stays inside its word
    // and no shell reads it. Field codes such as %U are dropped, and %% becomes %. Double quotes
    // group a word that has spaces, and \" inside them yields a quote. An unterminated quote gives
    // an empty list.
    const std::vector<Case> cases{
        {QStringLiteral("mpv --player-operation-mode=pseudo-gui -- %U"),
         {QStringLiteral("mpv"), QStringLiteral("--player-operation-mode=pseudo-gui"), QStringLiteral("--")}},
        {QStringLiteral("\"/opt/My Player/run\" \"--x=\\\"y\\\"\" 100%%"),
         {QStringLiteral("/opt/My Player/run"), QStringLiteral("--x=\"y\""), QStringLiteral("100%")}},
        {QStringLiteral("spotify; rm -rf ~"), {QStringLiteral("spotify;"), QStringLiteral("rm"), QStringLiteral("-rf"), QStringLiteral("~")}},
        {QStringLiteral("\"unterminated"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        EXPECT_EQ(DesktopEntries::execArguments(c.exec), c.expected);
    }
}

TEST(DesktopEntries, FindsEntriesTheDefaultPlayerAndIcons)
{
    QTemporaryDir home;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldConfigDirs = qgetenv("XDG_CONFIG_DIRS");
    // Both data and config lookups point into the temporary directory, with the system lists aimed
    // at a path that does not exist, so only the entries written below are seen. The old values
    // are put back at the end.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", home.filePath(QStringLiteral("none")).toUtf8());
    // Parent directories are created first, so nested paths such as the icon path can be written.
    const auto write = [&](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(home.filePath(path)).path());
        QFile file(home.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("data/applications/player.desktop"),
          "[Desktop Entry]\nName=Player\nName[de]=Spieler\nIcon=player\nExec=player %U\n[Desktop Action x]\nName=Other\n");
    write(QStringLiteral("data/applications/gone.desktop"), "[Desktop Entry]\nName=Gone\nExec=gone\nHidden=true\n");
    write(QStringLiteral("data/icons/hicolor/48x48/apps/player.png"), "png");
    write(QStringLiteral("config/mimeapps.list"), "[Default Applications]\naudio/mpeg=gone.desktop;player.desktop;\n");

    const auto entry = DesktopEntries::find(QStringLiteral("player"));
    ASSERT_TRUE(entry);
    // The unlocalised Name is taken over Name[de], and the action section's Name does not replace
    // it.
    EXPECT_EQ(entry->name, QStringLiteral("Player"));
    // An entry with Hidden=true is not found.
    EXPECT_FALSE(DesktopEntries::find(QStringLiteral("gone")));
    // An id with path parts does not reach files outside the applications directory.
    EXPECT_FALSE(DesktopEntries::find(QStringLiteral("../applications/player")));
    // The default list names gone.desktop first, but that entry is hidden, so the next one,
    // player, is the default; it comes back without the .desktop suffix.
    EXPECT_EQ(DesktopEntries::defaultApplication(), QStringLiteral("player"));
    EXPECT_EQ(DesktopEntries::iconPath(QStringLiteral("player")), home.filePath(QStringLiteral("data/icons/hicolor/48x48/apps/player.png")));
    // An icon that cannot be found gives an empty string.
    EXPECT_EQ(DesktopEntries::iconPath(QStringLiteral("missing")), QString());

    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_DATA_DIRS", oldDirs);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_CONFIG_DIRS", oldConfigDirs);
}

TEST(PlaybackTimestamp, RoundsDownToMinutesAndSeconds)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Seconds are rounded down: 83.9 is 1:23, and 215 − 83.9 = 131.1 is 2:11. Minutes do not roll
    // into hours, so 3600 is 60:00. NaN and infinity both print 0:00.
    for (const Case c : {Case{83.9, "1:23"}, Case{215 - 83.9, "2:11"}, Case{0, "0:00"}, Case{3600, "60:00"},
                         Case{std::nan(""), "0:00"}, Case{INFINITY, "0:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(playbackTimestamp(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(AudioVisualizer, LevelsEaseOutOverHalfASecond)
{
    struct Case {
        double from, to, elapsed, level;
    };
    // The levels fit a cubic ease-out over 0.5 s. At 0.25 s the progress is 0.5, and 1 − (1 −
    // 0.5)³ = 0.875. Going down from 1 to 0 gives 0.125 at the same point, and from 0.5 s on the
    // target is held.
    for (const Case c : {Case{0, 1, 0, 0}, Case{0, 1, 0.25, 0.875}, Case{0, 1, 0.5, 1}, Case{0, 1, 9, 1}, Case{1, 0, 0.25, 0.125}}) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_NEAR(AudioVisualizer::level(c.from, c.to, c.elapsed), c.level, 1e-9);
    }
    // At level 0 every bar is a 3-point dot; at level 1 none exceeds its share of the height.
    for (int bar = 0; bar < 5; ++bar) {
        EXPECT_DOUBLE_EQ(AudioVisualizer::barHeight(bar, 12.3, 20, 0), 3.0);
        for (double t = 0; t < 3; t += 0.05)
            EXPECT_LE(AudioVisualizer::barHeight(bar, t, 20, 1), 20.0 + 1e-9);
    }
}

TEST(AudioVisualizer, DrawsOnlyWhilePlayingOrSettling)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QQuickWindow window;
    AudioVisualizer visualizer(window.contentItem());
    // The visualizer takes its time and timers from the manual clock and scheduler, so advancing
    // them drives the animation.
    visualizer.setTime(&clock, &scheduler);
    visualizer.setIsPlaying(false);
    EXPECT_FALSE(visualizer.isAnimating());

    visualizer.setIsPlaying(true);
    EXPECT_TRUE(visualizer.isAnimating());
    scheduler.advance(5);
    EXPECT_TRUE(visualizer.isAnimating());

    visualizer.setIsPlaying(false);
    // After playback stops, the bars keep settling for a while: they are still animating at 0.5 s,
    // stopped by 0.6 s, and leave no task queued.
    scheduler.advance(0.5);
    EXPECT_TRUE(visualizer.isAnimating());
    scheduler.advance(0.1);
    EXPECT_FALSE(visualizer.isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // Hidden, it draws nothing even while playing.
    visualizer.setVisible(false);
    visualizer.setIsPlaying(true);
    scheduler.advance(1);
    EXPECT_FALSE(visualizer.isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(MprisPlayerBridge, FetchesArtworkFromHttpFilesAndDataButNothingElse)
{
    QTemporaryDir dir;
    const QByteArray png = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    QFile cover(dir.filePath(QStringLiteral("cover.png")));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write(png);
    cover.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // mkfifo makes a named pipe. Opening it for reading with no writer would block, so an answer
    // within the wait shows it was not read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile huge(dir.filePath(QStringLiteral("huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The limit plus one byte: the file is grown by resize rather than written.
    ASSERT_TRUE(huge.resize(MprisPlayerBridge::maxArtworkBytes + 1));
    huge.close();

    // A loopback web server: /cover.png answers the image, anything else 404.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, png] {
            const QByteArray request = socket->readAll();
            // Only a request line starting with GET /cover.png gets the image; any other path gets
            // a 404 with a short body. Each reply is followed by closing the connection.
            const bool found = request.startsWith("GET /cover.png ");
            const QByteArray body = found ? png : QByteArray("missing");
            socket->write((found ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n"))
                          + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());

    // Only fetchArtwork is used on this bridge here.
    MprisPlayerBridge bridge(QDBusConnection(QStringLiteral("no-bus")));
    struct Case {
        const char *name;
        QUrl url;
        QByteArray expected;
    };
    // Every failing case must still call back, with empty bytes, since the wait below needs an
    // answer for each case. Base64 data URLs are decoded; broken base64 and schemes other than
    // http, file and data give nothing.
    const std::vector<Case> cases{
        {"loopback http", QUrl(http + QStringLiteral("cover.png")), png},
        {"http error", QUrl(http + QStringLiteral("gone.png")), {}},
        {"file", QUrl::fromLocalFile(cover.fileName()), png},
        {"a FIFO is never opened", QUrl::fromLocalFile(fifo), {}},
        {"an oversized file", QUrl::fromLocalFile(huge.fileName()), {}},
        {"a missing file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))), {}},
        {"data, base64", QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())), png},
        {"data, broken base64", QUrl(QStringLiteral("data:image/png;base64,!!!")), {}},
        {"another scheme", QUrl(QStringLiteral("ftp://127.0.0.1/cover.png")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> result;
        bridge.fetchArtwork(c.url, [&](const QByteArray &bytes) { result = bytes; });
        // Up to 15 s is allowed for each answer, and a case that never calls back fails here.
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
        EXPECT_EQ(*result, c.expected);
    }
}
