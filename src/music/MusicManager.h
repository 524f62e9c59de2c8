#pragma once

#include "base/Scheduler.h"
#include "music/PlayerApp.h"
#include "music/PlayerSnapshot.h"
#include "music/Track.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class PlayerBridge;
struct PlayerCommand;

// The accent colour of an image: the most colourful bright pixel of a 12 x 12
// thumbnail, made vivid and bright; white for a colourless image, none for no image.
std::optional<QColor> notchAccentColor(const QImage &image);

// A playback time as minutes and two-digit seconds, rounded down ("1:23"); "0:00" when
// the value is not finite.
QString playbackTimestamp(double seconds);

// Publishes the now-playing state of the media players: the shown player, its track, play and
// shuffle state, the artwork and its accent colour; and sends them the transport commands.
class MusicManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant app READ appVariant NOTIFY appChanged)
    // A file showing the shown player's icon, or empty.
    Q_PROPERTY(QString appIcon READ appIcon NOTIFY appChanged)
    Q_PROPERTY(QVariant track READ trackVariant NOTIFY trackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isShuffling READ isShuffling NOTIFY isShufflingChanged)
    Q_PROPERTY(QVariant artwork READ artworkVariant NOTIFY artworkChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)
    // The players the empty player offers, as {desktopEntry, name}: Spotify when it is
    // installed, then the desktop's default audio player.
    Q_PROPERTY(QVariantList installedPlayers READ installedPlayers NOTIFY installedPlayersChanged)

public:
    // Without a bridge no player is ever seen.
    MusicManager(Clock &clock, Scheduler &scheduler, std::unique_ptr<PlayerBridge> bridge, QObject *parent = nullptr);
    ~MusicManager() override;

    static constexpr double pollInterval = 2.0;
    static constexpr double driftTolerance = 1.0;
    static constexpr double ignoreAfterCommand = 0.5;
    static constexpr double refreshAfterCommand = 0.6;

    // The player whose state is shown; none while nothing plays or is paused.
    std::optional<PlayerApp> app() const;
    QString appIcon() const;
    // The current track; none means nothing is playing or paused in any player.
    std::optional<Track> track() const;
    bool isPlaying() const;
    bool isShuffling() const;
    // The cover image of the current track, when there is one.
    std::optional<QImage> artwork() const;
    // Colour drawn from the artwork; white without one.
    QColor accentColor() const;
    QVariantList installedPlayers() const;

    QVariant appVariant() const;
    QVariant trackVariant() const;
    QVariant artworkVariant() const;

    // Each stores the value and notifies only when it changed (readings use them; views'
    // tests set a known state with them).
    void setApp(const std::optional<PlayerApp> &app);
    void setTrack(const std::optional<Track> &track);
    void setIsPlaying(bool isPlaying);
    void setIsShuffling(bool isShuffling);
    void setArtwork(const std::optional<QImage> &artwork);
    void setAccentColor(const QColor &accentColor);

    // Starts following the players: their change signals, their arrival and departure,
    // and a poll every 2 s while at least one is running; then reads them once.
    void start();
    // Reads the players now, unless a reading is in flight.
    Q_INVOKABLE void refresh();

    // The playback position in seconds at `at`, extrapolated from the last reading and
    // clamped to the track's length; 0 without a track.
    Q_INVOKABLE double elapsed(const QDateTime &at) const;
    // The same at the clock's now.
    Q_INVOKABLE double elapsedNow() const;

    // Transport commands; each does nothing when no player is shown.
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void nextTrack();
    Q_INVOKABLE void previousTrack();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void toggleShuffle();
    // Brings the given player, or the shown one, to the front (its own Raise when it
    // offers one, else its desktop entry); with neither, starts the first installed player.
    void openPlayer(const std::optional<PlayerApp> &app = std::nullopt);
    Q_INVOKABLE void openShownPlayer() { openPlayer(); }
    // Starts the application of one of the installed players.
    Q_INVOKABLE void launchPlayer(const QString &desktopEntry);

    Q_INVOKABLE QString timestamp(double seconds) const { return playbackTimestamp(seconds); }

    QJsonObject stateJson() const;

    // Told of every new track, and of the end of playback (no track). Empty
    // until the owner installs it.
    std::function<void(const std::optional<Track> &)> onTrackChange;

Q_SIGNALS:
    void appChanged();
    void trackChanged();
    void isPlayingChanged();
    void isShufflingChanged();
    void artworkChanged();
    void accentColorChanged();
    void installedPlayersChanged();

private:
    void playersChanged();
    std::optional<PlayerSnapshot> preferred(const QList<PlayerSnapshot> &snapshots) const;
    void apply(const std::optional<PlayerSnapshot> &snapshot);
    void send(const PlayerCommand &command);
    void loadArtwork(const Track &track);
    void finishArtwork(const QString &trackID, const QByteArray &bytes);
    void reanchor(double position);

    Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<PlayerBridge> m_bridge;

    std::optional<PlayerApp> m_app;
    QString m_appIcon;
    std::optional<Track> m_track;
    bool m_isPlaying = false;
    bool m_isShuffling = false;
    std::optional<QImage> m_artwork;
    QColor m_accentColor = Qt::white;
    QVariantList m_installedPlayers;
    // The position (seconds) that was true at m_anchorDate; elapsed() extrapolates from it.
    double m_anchorPosition = 0.0;
    QDateTime m_anchorDate;

    std::optional<PlayerApp> m_lastActiveApp;
    bool m_isStarted = false;
    bool m_isRefreshing = false;
    bool m_isRefreshStale = false; // asked for again while a reading was out
    QDateTime m_ignoreUpdatesUntil;
    std::optional<QString> m_artworkTrackID;
    TaskHandle m_pollTimer;
    TaskHandle m_commandRefresh;
};
