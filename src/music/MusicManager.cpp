#include "music/MusicManager.h"

#include <QSize>

#include <algorithm>

MusicManager::MusicManager(QObject *parent)
    : QObject(parent)
{
}

std::optional<PlayerApp> MusicManager::app() const
{
    return m_app;
}

std::optional<Track> MusicManager::track() const
{
    return m_track;
}

bool MusicManager::isPlaying() const
{
    return m_isPlaying;
}

bool MusicManager::isShuffling() const
{
    return m_isShuffling;
}

std::optional<QImage> MusicManager::artwork() const
{
    return m_artwork;
}

QColor MusicManager::accentColor() const
{
    return m_accentColor;
}

QVariant MusicManager::appVariant() const
{
    return m_app ? QVariant::fromValue(*m_app) : QVariant();
}

QVariant MusicManager::trackVariant() const
{
    return m_track ? QVariant::fromValue(*m_track) : QVariant();
}

QVariant MusicManager::artworkVariant() const
{
    return m_artwork ? QVariant(*m_artwork) : QVariant();
}

void MusicManager::setApp(const std::optional<PlayerApp> &app)
{
    if (m_app == app)
        return;
    m_app = app;
    Q_EMIT appChanged();
}

void MusicManager::setTrack(const std::optional<Track> &track)
{
    if (m_track == track)
        return;
    m_track = track;
    Q_EMIT trackChanged();
}

void MusicManager::setIsPlaying(bool isPlaying)
{
    if (m_isPlaying == isPlaying)
        return;
    m_isPlaying = isPlaying;
    Q_EMIT isPlayingChanged();
}

void MusicManager::setIsShuffling(bool isShuffling)
{
    if (m_isShuffling == isShuffling)
        return;
    m_isShuffling = isShuffling;
    Q_EMIT isShufflingChanged();
}

void MusicManager::setArtwork(const std::optional<QImage> &artwork)
{
    if (m_artwork == artwork)
        return;
    m_artwork = artwork;
    Q_EMIT artworkChanged();
}

void MusicManager::setAccentColor(const QColor &accentColor)
{
    if (m_accentColor == accentColor)
        return;
    m_accentColor = accentColor;
    Q_EMIT accentColorChanged();
}

void MusicManager::start()
{
}

void MusicManager::refresh()
{
}

double MusicManager::elapsed(const QDateTime &at) const
{
    if (!m_track)
        return 0.0;
    double position = m_anchorPosition;
    if (m_isPlaying && m_anchorDate.isValid())
        position += static_cast<double>(m_anchorDate.msecsTo(at)) / 1000.0;
    return std::clamp(position, 0.0, std::max(m_track->duration, 0.0));
}

void MusicManager::togglePlayPause()
{
}

void MusicManager::nextTrack()
{
}

void MusicManager::previousTrack()
{
}

void MusicManager::seek(double seconds)
{
    Q_UNUSED(seconds)
}

void MusicManager::toggleShuffle()
{
}

void MusicManager::openPlayer(const std::optional<PlayerApp> &app)
{
    Q_UNUSED(app)
}

QJsonObject MusicManager::stateJson() const
{
    QJsonValue artwork(QJsonValue::Null);
    if (m_artwork) {
        const QSize size = m_artwork->size();
        artwork = QJsonObject{{QStringLiteral("width"), size.width()},
                              {QStringLiteral("height"), size.height()}};
    }
    return {
        {QStringLiteral("app"), m_app ? QJsonValue(toString(*m_app)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("track"), m_track ? QJsonValue(m_track->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("isPlaying"), m_isPlaying},
        {QStringLiteral("isShuffling"), m_isShuffling},
        {QStringLiteral("artwork"), artwork},
        {QStringLiteral("accentColor"), m_accentColor.name(QColor::HexRgb)},
    };
}
