#pragma once

#include "music/Lyrics.h"
#include "music/Track.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// Publishes the lyrics of the current track: idle, loading, or loaded with the answer.
// Not wired to a lyrics service yet: the state stays idle, and load() only records which
// track it was asked for.
class LyricsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QVariant lyrics READ lyricsVariant NOTIFY stateChanged)

public:
    enum class State {
        // No track, or nothing asked yet.
        idle,
        // A lookup for the current track is in flight.
        loading,
        // The answer for the current track is in lyrics().
        loaded,
    };
    Q_ENUM(State)

    explicit LyricsManager(QObject *parent = nullptr);

    State state() const;
    // The answer for the current track; present exactly when the state is loaded.
    std::optional<Lyrics> lyrics() const;
    QVariant lyricsVariant() const;

    // Whether synced lyrics of this very track are loaded.
    bool hasSyncedLyricsFor(const Track &track) const;

    // Asks for the lyrics of `track`. For now only remembers the request.
    void load(const std::optional<Track> &track);
    // The track of the last load() call, if any.
    std::optional<Track> lastRequestedTrack() const;

    // Stores the state with its lyrics (kept only for loaded) and notifies when either changed.
    void setState(State state, const std::optional<Lyrics> &lyrics = std::nullopt);
    // Id of the track whose lyrics are wanted; not observable.
    std::optional<QString> currentTrackID() const;
    void setCurrentTrackID(const std::optional<QString> &id);

    QJsonObject stateJson() const;

Q_SIGNALS:
    // The state or its lyrics changed.
    void stateChanged();

private:
    State m_state = State::idle;
    std::optional<Lyrics> m_lyrics;
    std::optional<QString> m_currentTrackID;
    std::optional<Track> m_lastRequestedTrack;
};

QString toString(LyricsManager::State state);
