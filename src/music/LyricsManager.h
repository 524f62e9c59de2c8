#pragma once

#include "music/Lyrics.h"
#include "music/LyricsClient.h"
#include "music/Track.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

// Holds the lyrics of the current track: looks them up when the track
// changes, keeps every answer (nothing found included) for the life of the
// process, and publishes idle, loading, or loaded with the answer. The last
// track asked for wins: a late answer for an earlier one is dropped.
class LyricsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QVariant lyrics READ lyricsVariant NOTIFY stateChanged)
    // The kind of the loaded lyrics ("synced", "plain", "instrumental",
    // "notFound"); empty unless loaded.
    Q_PROPERTY(QString kindName READ kindName NOTIFY stateChanged)
    // The synced lines (LyricLine values); empty unless synced lyrics are loaded.
    Q_PROPERTY(QVariantList lines READ linesVariant NOTIFY stateChanged)
    // The plain text; empty unless plain lyrics are loaded.
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)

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

    // Lines show this many seconds before their time.
    static constexpr double lead = 0.3;

    explicit LyricsManager(std::unique_ptr<LyricsClient> client, QObject *parent = nullptr);
    ~LyricsManager() override;

    State state() const;
    QString stateName() const;
    // The answer for the current track; present exactly when the state is loaded.
    std::optional<Lyrics> lyrics() const;
    QVariant lyricsVariant() const;
    QString kindName() const;
    QVariantList linesVariant() const;
    QString text() const;

    // Whether synced lyrics of this very track are loaded.
    bool hasSyncedLyricsFor(const Track &track) const;

    // Wants the lyrics of `track`: none goes back to idle; the track already
    // wanted changes nothing; a track answered before shows its answer at
    // once; any other starts a lookup and shows loading.
    void load(const std::optional<Track> &track);
    // load() for a track value from QML (a Track, or anything else for none).
    Q_INVOKABLE void loadTrack(const QVariant &track);

    // Index of the synced line current at `seconds` of the track, or -1
    // (before the first line, or without synced lyrics).
    Q_INVOKABLE int lineIndexAt(double seconds) const;
    // The synced line at `index` (a LyricLine), or undefined; cheaper from
    // QML than indexing `lines`, which copies the whole list.
    Q_INVOKABLE QVariant lineAt(int index) const;

    // Id of the track whose lyrics are wanted; not observable.
    std::optional<QString> currentTrackID() const;

    // Put a state in place directly, as a finished lookup would (for tests
    // of the views and the notch model). setState stores the lyrics only
    // for loaded and notifies when either changed.
    void setState(State state, const std::optional<Lyrics> &lyrics = std::nullopt);
    void setCurrentTrackID(const std::optional<QString> &id);

    // state, lyrics, and currentLine: the line shown at `position` seconds
    // (with the lead), or null.
    QJsonObject stateJson(double position) const;

Q_SIGNALS:
    // The state or its lyrics changed.
    void stateChanged();

private:
    std::unique_ptr<LyricsClient> m_client;
    State m_state = State::idle;
    std::optional<Lyrics> m_lyrics;
    QVariantList m_lines;
    QHash<QString, Lyrics> m_cache;
    std::optional<QString> m_currentTrackID;
    std::unique_ptr<LyricsLookup> m_task;
};

QString toString(LyricsManager::State state);
