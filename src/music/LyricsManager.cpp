/*
 * Holds the lyrics state of the current track and emits stateChanged when the state or the stored
 * answer changes. setState is the only setter that notifies. The current track id and the last
 * requested track are stored without any signal.
 */
#include "music/LyricsManager.h"

LyricsManager::LyricsManager(QObject *parent)
    : QObject(parent)
{
}

LyricsManager::State LyricsManager::state() const
{
    return m_state;
}

std::optional<Lyrics> LyricsManager::lyrics() const
{
    return m_lyrics;
}

QVariant LyricsManager::lyricsVariant() const
{
    return m_lyrics ? QVariant::fromValue(*m_lyrics) : QVariant();
}

bool LyricsManager::hasSyncedLyricsFor(const Track &track) const
{
    // An unset current track id never equals the track's id, so without one this is always false.
    return m_state == State::loaded && m_lyrics && m_lyrics->kind == Lyrics::Kind::synced
        && m_currentTrackID == track.id;
}

void LyricsManager::load(const std::optional<Track> &track)
{
    m_lastRequestedTrack = track;
}

std::optional<Track> LyricsManager::lastRequestedTrack() const
{
    return m_lastRequestedTrack;
}

void LyricsManager::setState(State state, const std::optional<Lyrics> &lyrics)
{
    const std::optional<Lyrics> stored = state == State::loaded ? lyrics : std::nullopt;
    // Comparing against the stored value avoids a signal when the same state and answer are set
    // again.
    if (m_state == state && m_lyrics == stored)
        return;
    m_state = state;
    m_lyrics = stored;
    Q_EMIT stateChanged();
}

std::optional<QString> LyricsManager::currentTrackID() const
{
    return m_currentTrackID;
}

void LyricsManager::setCurrentTrackID(const std::optional<QString> &id)
{
    m_currentTrackID = id;
}

QJsonObject LyricsManager::stateJson() const
{
    return {
        {QStringLiteral("state"), toString(m_state)},
        {QStringLiteral("lyrics"), m_lyrics ? QJsonValue(m_lyrics->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}

QString toString(LyricsManager::State state)
{
    switch (state) {
    case LyricsManager::State::idle:
        return QStringLiteral("idle");
    case LyricsManager::State::loading:
        return QStringLiteral("loading");
    case LyricsManager::State::loaded:
        return QStringLiteral("loaded");
    }
    return {};
}
