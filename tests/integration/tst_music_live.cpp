// The MPRIS bridge and the music manager against real players on a private
// session bus: mpv with mpv-mpris playing tagged WAV files, and a small MPRIS
// service of our own for two names on one connection, shuffle and artwork.
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "music/MprisPlayerBridge.h"
#include "music/MusicManager.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {
const QString mpvPlugin = QStringLiteral("/usr/lib/mpv-mpris/mpris.so");

// A WAV file of `seconds` of a quiet tone with title, artist and album in its INFO list.
void writeTaggedWav(const QString &path, const QByteArray &title, const QByteArray &artist, int seconds)
{
    // Little-endian writers for the 32- and 16-bit fields that RIFF and WAV use throughout.
    const auto u32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    const auto u16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    // Each INFO entry is NUL-terminated and then padded to an even length, because RIFF chunks
    // align on two bytes. "Sine A" is 6 bytes, 7 with the NUL and 8 with the pad, and 8 goes into
    // the size field.
    const auto tag = [&](const char *id, QByteArray text) {
        text.append('\0');
        if (text.size() % 2)
            text.append('\0');
        return QByteArray(id) + u32(quint32(text.size())) + text;
    };
    const quint32 rate = 8000;
    QByteArray samples;
    // At 8000 samples per second, 30 s makes 240000 16-bit samples, or 480000 bytes. sin(i * 0.3)
    // at amplitude 300 keeps the tone quiet.
    for (quint32 i = 0; i < rate * quint32(seconds); ++i)
        samples += u16(quint16(qint16(std::sin(i * 0.3) * 300)));
    const QByteArray info = QByteArray("INFO") + tag("INAM", title) + tag("IART", artist) + tag("IPRD", "Test Album");
    // Chunk size 16, format 1 (PCM), one channel, the sample rate, a byte rate of rate * 2 (two
    // bytes per mono sample), block align 2 and 16 bits per sample.
    const QByteArray fmt = QByteArray("fmt ") + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16);
    // The LIST chunk sits between fmt and data. Its size counts the "INFO" id plus every entry.
    const QByteArray body = QByteArray("WAVE") + fmt + QByteArray("LIST") + u32(quint32(info.size())) + info
                            + QByteArray("data") + u32(quint32(samples.size())) + samples;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The RIFF size counts everything after the size field itself, which is exactly `body`.
    file.write(QByteArray("RIFF") + u32(quint32(body.size())) + body);
}

// Each test gets a new sandbox with its own session bus. Two 30-second tagged WAVs are written
// into its home, and a named connection to that bus is used by the bridge and by the direct calls
// below.
class MusicLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(mpvPlugin).isFile()) << "mpv-mpris is missing: scripts/setup installs it";
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        // Named "music-test" so TearDown can drop it by name, because disconnecting needs the name
        // and not the object.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("music-test")));
        ASSERT_TRUE(m_bus->isConnected());
        writeTaggedWav(m_sandbox.homePath(QStringLiteral("a.wav")), "Sine A", "Test Artist", 30);
        writeTaggedWav(m_sandbox.homePath(QStringLiteral("b.wav")), "Sine B", "Other Artist", 30);
    }

    void TearDown() override
    {
        // The manager goes first, because its bridge was built on *m_bus. Then the connection
        // object is destroyed and the named connection is dropped.
        m_music.reset();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("music-test"));
    }

    void startManager()
    {
        m_music = std::make_unique<MusicManager>(m_clock, m_scheduler, std::make_unique<MprisPlayerBridge>(*m_bus));
        // Set before start() so the very first change, from no track to a track, is recorded as
        // well.
        m_music->onTrackChange = [this](const std::optional<Track> &track) { m_trackChanges.push_back(track); };
        m_music->start();
    }

    QProcess *startMpv(const QStringList &extra = {})
    {
        // There is no config, audio or video, so the player only decodes. hr-seek makes seeks land
        // on the requested sample, which the ±0.3 s seek checks depend on.
        QStringList arguments{QStringLiteral("--no-config"), QStringLiteral("--script=") + mpvPlugin,
                              QStringLiteral("--ao=null"),
                              QStringLiteral("--hr-seek=yes"), QStringLiteral("--vo=null"),
                              QStringLiteral("--loop-playlist=inf"), QStringLiteral("--no-terminal")};
        // The playlist is a.wav then b.wav, looped forever, so next and previous always have a
        // track to go to.
        arguments << extra << m_sandbox.homePath(QStringLiteral("a.wav")) << m_sandbox.homePath(QStringLiteral("b.wav"));
        return m_sandbox.spawn(QStringLiteral("mpv"), arguments);
    }

    // Both helpers return an empty string when there is no manager, track or app yet. This lets
    // waitUntil predicates call them before startManager().
    QString shownTitle() const { return m_music && m_music->track() ? m_music->track()->title : QString(); }
    QString shownBusName() const { return m_music && m_music->app() ? m_music->app()->busName : QString(); }

    // Calls a player method from the outside, as another controller would.
    void callPlayer(const QString &busName, const QString &method, const QVariantList &arguments = {})
    {
        // Sent on the test's own connection, so to the player it looks like a command from another
        // client.
        QDBusMessage message = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                              QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
        message.setArguments(arguments);
        // A blocking call that waits at most 5 s. An error reply fails the test with the player's
        // message.
        const QDBusMessage reply = m_bus->call(message, QDBus::Block, 5000);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
    }

    bool hasTrack(const QString &busName)
    {
        // Reads all Player properties with GetAll and runs them through parseMprisState using a
        // PlayerApp that names only the bus. It is true once the player's state parses as having a
        // track, so the test knows a file is loaded.
        QDBusMessage getAll = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player")});
        const QDBusMessage reply = m_bus->call(getAll, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0).value<QDBusArgument>());
        return parseMprisState(PlayerApp{busName, {}, {}, false}, properties).has_value();
    }

    double positionOf(const QString &busName)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Position")});
        const QDBusMessage reply = m_bus->call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return -1;
        // MPRIS Position is in microseconds, so dividing by 1e6 gives seconds. A failed call
        // returns -1, which never passes a "> 1.0" wait.
        return reply.arguments().value(0).value<QDBusVariant>().variant().toLongLong() / 1e6;
    }

    AppSandbox m_sandbox;
    std::unique_ptr<QDBusConnection> m_bus;
    SystemClock m_clock;
    EventLoopScheduler m_scheduler;
    std::unique_ptr<MusicManager> m_music;
    std::vector<std::optional<Track>> m_trackChanges;
};
} // namespace

TEST_F(MusicLiveTest, FollowsAndDrivesMpvUntilItQuits)
{
    startManager();
    startMpv();
    ASSERT_TRUE(waitUntil([&] { return shownTitle() == u"Sine A" && m_music->isPlaying(); })) << qPrintable(shownTitle());
    EXPECT_EQ(m_music->track()->artist, QStringLiteral("Test Artist"));
    EXPECT_EQ(m_music->track()->album, QStringLiteral("Test Album"));
    EXPECT_NEAR(m_music->track()->duration, 30.0, 0.1);
    EXPECT_EQ(m_music->app()->identity, QStringLiteral("mpv"));
    EXPECT_EQ(m_music->app()->desktopEntry, QStringLiteral("mpv"));

    // Pause through the manager: the player's own reading confirms it after the command's refresh.
    m_music->togglePlayPause();
    // togglePlayPause shows the new state at once. Reading false again after 900 ms shows that the
    // player's own state, read after the command, agrees.
    EXPECT_FALSE(m_music->isPlaying());
    // A predicate that never holds turns waitUntil into a plain 900 ms pause with the event loop
    // running.
    waitUntil([] { return false; }, 900);
    EXPECT_FALSE(m_music->isPlaying());

    // Seek while paused lands where asked.
    m_music->seek(12.0);
    waitUntil([] { return false; }, 900);
    EXPECT_NEAR(m_music->elapsedNow(), 12.0, 0.3);

    // A seek made by another controller arrives as Seeked and re-anchors.
    callPlayer(m_music->app()->busName, QStringLiteral("SetPosition"),
               {QVariant::fromValue(QDBusObjectPath(m_music->track()->id)), qlonglong(20'000'000)});
    EXPECT_TRUE(waitUntil([&] { return std::abs(m_music->elapsedNow() - 20.0) < 0.3; })) << m_music->elapsedNow();

    m_music->nextTrack();
    EXPECT_TRUE(waitUntil([&] { return shownTitle() == u"Sine B"; })) << qPrintable(shownTitle());
    EXPECT_EQ(m_music->track()->artist, QStringLiteral("Other Artist"));

    // Quitting leaves no track and tells of the end once.
    const QString busName = m_music->app()->busName;
    QDBusMessage quit = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                       QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
    m_bus->call(quit, QDBus::Block, 5000);
    ASSERT_TRUE(waitUntil([&] { return !m_music->track(); }));
    // Waits 2.5 s more so that a late second "no track" notice would be counted.
    waitUntil([] { return false; }, 2500);
    // A null entry in m_trackChanges means "no track". Exactly one must appear, and it must be the
    // last.
    const auto ends = std::count_if(m_trackChanges.cbegin(), m_trackChanges.cend(), [](const auto &t) { return !t; });
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(m_trackChanges.back());
    EXPECT_FALSE(m_music->app());
}

TEST_F(MusicLiveTest, APlayingMpvWinsUntilTheOtherPostsAChange)
{
    // The first instance starts paused and takes the plain "org.mpris.MediaPlayer2.mpv" name. The
    // second takes the "instance<pid>" form built below.
    startMpv({QStringLiteral("--pause")});
    ASSERT_TRUE(waitUntil([&] { return m_bus->interface()->isServiceRegistered(QStringLiteral("org.mpris.MediaPlayer2.mpv")).value(); }));
    QProcess *second = startMpv();
    const QString secondName = QStringLiteral("org.mpris.MediaPlayer2.mpv.instance%1").arg(second->processId());
    ASSERT_TRUE(waitUntil([&] { return m_bus->interface()->isServiceRegistered(secondName).value(); }));
    // Both have loaded their file before anyone looks.
    ASSERT_TRUE(waitUntil([&] { return hasTrack(QStringLiteral("org.mpris.MediaPlayer2.mpv")) && hasTrack(secondName); }));
    startManager();
    // With one paused and one playing, the manager must choose the playing one.
    ASSERT_TRUE(waitUntil([&] { return shownBusName() == secondName && m_music->isPlaying(); })) << qPrintable(shownBusName());
    // A player still starting up may post a late change (the duration, say),
    // which rightly makes it the last active one: let the second get going.
    ASSERT_TRUE(waitUntil([&] { return positionOf(secondName) > 1.0; }));

    // The paused one starts playing: its change notice makes it the shown one.
    callPlayer(QStringLiteral("org.mpris.MediaPlayer2.mpv"), QStringLiteral("Play"));
    EXPECT_TRUE(waitUntil([&] { return shownBusName() == u"org.mpris.MediaPlayer2.mpv" && m_music->isPlaying(); }))
        << qPrintable(shownBusName());
}

TEST_F(MusicLiveTest, TwoNamesOfOneConnectionAreOnePlayerWithShuffleAndArtwork)
{
    QImage cover(64, 64, QImage::Format_RGB32);
    // A solid 64×64 blue cover, passed to the player as a file URL. The accent colour check
    // compares hues against this colour.
    cover.fill(QColor(30, 60, 200));
    const QString coverPath = m_sandbox.homePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(cover.save(coverPath));
    // A Python MPRIS service that the test starts in the sandbox. The checks below show it holds
    // both "org.mpris.MediaPlayer2.fake" and "....fake.instance1" on one connection.
    m_sandbox.spawn(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(HALVIO_FAKE_MPRIS_PLAYER), QStringLiteral("fake"), QUrl::fromLocalFile(coverPath).toString()});
    ASSERT_TRUE(waitUntil([&] {
        return m_bus->interface()->isServiceRegistered(QStringLiteral("org.mpris.MediaPlayer2.fake.instance1")).value();
    }));
    {
        // A bridge of its own, in a scope, so it is gone before the manager builds another. It
        // must list one player under the shorter of the two names.
        MprisPlayerBridge bridge(*m_bus);
        ASSERT_TRUE(waitUntil([&] { return !bridge.runningPlayers().isEmpty(); }));
        ASSERT_EQ(bridge.runningPlayers().size(), 1);
        EXPECT_EQ(bridge.runningPlayers().constFirst().busName, QStringLiteral("org.mpris.MediaPlayer2.fake"));
    }
    startManager();
    ASSERT_TRUE(waitUntil([&] { return shownTitle() == u"Fake Song" && m_music->artwork(); })) << qPrintable(shownTitle());
    EXPECT_EQ(shownBusName(), QStringLiteral("org.mpris.MediaPlayer2.fake"));
    EXPECT_EQ(m_music->app()->identity, QStringLiteral("Fake Player"));
    EXPECT_EQ(m_music->artwork()->size(), QSize(64, 64));
    // The hue of the accent colour must be within 0.02 of the cover's hue.
    EXPECT_NEAR(m_music->accentColor().hueF(), QColor(30, 60, 200).hueF(), 0.02);
    EXPECT_NEAR(m_music->elapsedNow(), 42.0, 3.0);

    EXPECT_FALSE(m_music->isShuffling());
    // Shuffle shows at once after each toggle and still holds after 900 ms, so the player's
    // reading confirms each change.
    m_music->toggleShuffle();
    EXPECT_TRUE(m_music->isShuffling());
    waitUntil([] { return false; }, 900);
    EXPECT_TRUE(m_music->isShuffling());
    m_music->toggleShuffle();
    waitUntil([] { return false; }, 900);
    EXPECT_FALSE(m_music->isShuffling());
}

TEST_F(MusicLiveTest, TheRunningAppShowsMpvAndTakesTransportCommands)
{
    // Launches the whole app in the sandbox. The test reads its state as JSON and drives it
    // through the command-line client.
    ASSERT_TRUE(m_sandbox.launch()) << "the app never answered";
    startMpv();
    const auto music = [&] { return m_sandbox.state().value(QStringLiteral("music")).toObject(); };
    const auto title = [&] { return music().value(QStringLiteral("track")).toObject().value(QStringLiteral("title")).toString(); };
    ASSERT_TRUE(waitUntil([&] { return title() == u"Sine A"; })) << qPrintable(title());
    EXPECT_EQ(m_sandbox.state().value(QStringLiteral("activity")).toString(), QStringLiteral("music"));
    EXPECT_EQ(music().value(QStringLiteral("app")).toObject().value(QStringLiteral("identity")).toString(), QStringLiteral("mpv"));

    EXPECT_EQ(m_sandbox.cli({QStringLiteral("play-pause")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return !music().value(QStringLiteral("isPlaying")).toBool(); }));
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("next")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return title() == u"Sine B"; })) << qPrintable(title());
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("previous")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return title() == u"Sine A"; })) << qPrintable(title());
    // An extra argument to "next" must end with exit code 2, not 0.
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("next"), QStringLiteral("extra")}).exitCode, 2);
}
