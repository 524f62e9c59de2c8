#pragma once

#include "music/PlayerApp.h"
#include "music/Track.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

// Publishes the now-playing state of the media players: the shown player, its track, play and
// shuffle state, the artwork and its accent colour. Not wired to any player yet: every
// property keeps its initial value and the transport commands do nothing.
class MusicManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant app READ appVariant NOTIFY appChanged)
    Q_PROPERTY(QVariant track READ trackVariant NOTIFY trackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isShuffling READ isShuffling NOTIFY isShufflingChanged)
    Q_PROPERTY(QVariant artwork READ artworkVariant NOTIFY artworkChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)

public:
    explicit MusicManager(QObject *parent = nullptr);

    // The player whose state is shown; none while nothing plays or is paused.
    std::optional<PlayerApp> app() const;
    // The current track; none means nothing is playing or paused in any player.
    std::optional<Track> track() const;
    bool isPlaying() const;
    bool isShuffling() const;
    // The cover image of the current track, when there is one.
    std::optional<QImage> artwork() const;
    // Colour drawn from the artwork; white without one.
    QColor accentColor() const;

    QVariant appVariant() const;
    QVariant trackVariant() const;
    QVariant artworkVariant() const;

    // Each stores the value and notifies only when it changed.
    void setApp(const std::optional<PlayerApp> &app);
    void setTrack(const std::optional<Track> &track);
    void setIsPlaying(bool isPlaying);
    void setIsShuffling(bool isShuffling);
    void setArtwork(const std::optional<QImage> &artwork);
    void setAccentColor(const QColor &accentColor);

    // Starts following the players. Does nothing yet.
    void start();
    // Reads the players now. Does nothing yet.
    Q_INVOKABLE void refresh();

    // The playback position in seconds at `at`, extrapolated from the last reading and
    // clamped to the track's length; 0 without a track.
    Q_INVOKABLE double elapsed(const QDateTime &at) const;

    // Transport commands; each does nothing when no player is shown, and nothing yet at all.
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void nextTrack();
    Q_INVOKABLE void previousTrack();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void toggleShuffle();
    // Brings the given player, or the shown one, or the first installed one to the front.
    // Does nothing yet.
    void openPlayer(const std::optional<PlayerApp> &app = std::nullopt);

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

private:
    std::optional<PlayerApp> m_app;
    std::optional<Track> m_track;
    bool m_isPlaying = false;
    bool m_isShuffling = false;
    std::optional<QImage> m_artwork;
    QColor m_accentColor = Qt::white;
    // The position (seconds) that was true at m_anchorDate; elapsed() extrapolates from it.
    double m_anchorPosition = 0.0;
    QDateTime m_anchorDate;
};
