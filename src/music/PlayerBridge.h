#pragma once

#include "music/PlayerApp.h"
#include "music/PlayerSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

// One transport command for a player.
struct PlayerCommand
{
    enum class Kind { playPause, next, previous, seek, toggleShuffle };
    Kind kind = Kind::playPause;
    // For seek: the target position in seconds and the id of the track it applies to.
    double position = 0.0;
    QString trackID;

    friend bool operator==(const PlayerCommand &, const PlayerCommand &) = default;
};

// How the music manager reaches the media players. Readings and commands run
// one at a time, in the order they were asked for, off the main thread; results
// come back on the main thread.
class PlayerBridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The players running now: Spotify first, then the others in the order they
    // appeared; one per process.
    virtual QList<PlayerApp> runningPlayers() const = 0;
    // Reads each player in turn; done receives the snapshots of those that have a track,
    // in the same order.
    virtual void read(const QList<PlayerApp> &players, std::function<void(const QList<PlayerSnapshot> &)> done) = 0;
    // Sends a command; a player that is gone ignores it.
    virtual void send(const PlayerApp &player, const PlayerCommand &command) = 0;
    // Asks the player to bring its window to the front.
    virtual void raise(const PlayerApp &player) = 0;
    // Starts the application of a desktop entry id ("mpv", "spotify").
    virtual void launch(const QString &desktopEntry) = 0;
    // Fetches the bytes of an artwork address; done receives nothing on any failure.
    virtual void fetchArtwork(const QUrl &url, std::function<void(const QByteArray &)> done) = 0;

Q_SIGNALS:
    // The player changed its play state or its track.
    void playbackChanged(const PlayerApp &player);
    // The player jumped to another position.
    void seeked(const PlayerApp &player);
    // A player appeared or went away.
    void playersChanged();
};
