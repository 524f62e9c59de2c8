#include "music/LyricsManager.h"

#include "music/LRCParser.h"

#include <QPointer>

LyricsManager::LyricsManager(std::unique_ptr<LyricsClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
}

LyricsManager::~LyricsManager() = default;

LyricsManager::State LyricsManager::state() const
{
    return m_state;
}

QString LyricsManager::stateName() const
{
    return toString(m_state);
}

std::optional<Lyrics> LyricsManager::lyrics() const
{
    return m_lyrics;
}

QVariant LyricsManager::lyricsVariant() const
{
    return m_lyrics ? QVariant::fromValue(*m_lyrics) : QVariant();
}

QString LyricsManager::kindName() const
{
    return m_lyrics ? toString(m_lyrics->kind) : QString();
}

QVariantList LyricsManager::linesVariant() const
{
    return m_lines;
}

QString LyricsManager::text() const
{
    return m_lyrics ? m_lyrics->text : QString();
}

bool LyricsManager::hasSyncedLyricsFor(const Track &track) const
{
    return m_state == State::loaded && m_lyrics && m_lyrics->kind == Lyrics::Kind::synced && m_currentTrackID == track.id;
}

void LyricsManager::load(const std::optional<Track> &track)
{
    if (!track) {
        m_task.reset();
        m_currentTrackID.reset();
        setState(State::idle);
        return;
    }
    if (m_currentTrackID == track->id)
        return;
    m_task.reset();
    m_currentTrackID = track->id;

    const auto cached = m_cache.constFind(track->id);
    if (cached != m_cache.constEnd()) {
        setState(State::loaded, *cached);
        return;
    }

    setState(State::loading);
    QPointer<LyricsManager> self(this);
    const QString id = track->id;
    m_task = m_client->lyrics(*track, [self, id](const Lyrics &answer) {
        if (!self || self->m_currentTrackID != id)
            return;
        self->m_task.reset();
        self->m_cache.insert(id, answer);
        self->setState(State::loaded, answer);
    });
}

void LyricsManager::loadTrack(const QVariant &track)
{
    if (track.metaType() == QMetaType::fromType<Track>())
        load(track.value<Track>());
    else
        load(std::nullopt);
}

int LyricsManager::lineIndexAt(double seconds) const
{
    if (!m_lyrics || m_lyrics->kind != Lyrics::Kind::synced)
        return -1;
    const std::optional<qsizetype> index = LRCParser::index(m_lyrics->lines, seconds);
    return index ? int(*index) : -1;
}

QVariant LyricsManager::lineAt(int index) const
{
    return index >= 0 && index < m_lines.size() ? m_lines.at(index) : QVariant();
}

std::optional<QString> LyricsManager::currentTrackID() const
{
    return m_currentTrackID;
}

void LyricsManager::setCurrentTrackID(const std::optional<QString> &id)
{
    m_currentTrackID = id;
}

void LyricsManager::setState(State state, const std::optional<Lyrics> &lyrics)
{
    const std::optional<Lyrics> stored = state == State::loaded ? lyrics : std::nullopt;
    if (m_state == state && m_lyrics == stored)
        return;
    m_state = state;
    m_lyrics = stored;
    m_lines.clear();
    if (m_lyrics && m_lyrics->kind == Lyrics::Kind::synced) {
        m_lines.reserve(m_lyrics->lines.size());
        for (const LyricLine &line : m_lyrics->lines)
            m_lines.append(QVariant::fromValue(line));
    }
    Q_EMIT stateChanged();
}

QJsonObject LyricsManager::stateJson(double position) const
{
    const int line = lineIndexAt(position + lead);
    return {
        {QStringLiteral("state"), toString(m_state)},
        {QStringLiteral("lyrics"), m_lyrics ? QJsonValue(m_lyrics->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("currentLine"), line >= 0 ? QJsonValue(line) : QJsonValue(QJsonValue::Null)},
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
