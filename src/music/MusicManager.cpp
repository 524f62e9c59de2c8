/*
 * Tracks one chosen media player at a time (its app, track, play and shuffle state, cover and
 * accent colour) by reading snapshots through a PlayerBridge, choosing one with preferred() and
 * passing it to apply(), whose setters emit a change signal only when a value really changes.
 * start() must run first: it builds the offered player list, connects the bridge's notices to
 * refresh() and starts polling, which runs only while players exist. Elapsed time is not stored
 * but extrapolated from an anchor position and the clock time it was taken. Commands change the
 * state at once, ignore incoming readings for a while, then schedule a refresh. Artwork arrives
 * asynchronously and is kept only if it belongs to the track still wanted.
 */
#include "music/MusicManager.h"

#include "base/Clock.h"
#include "music/DesktopEntries.h"
#include "music/PlayerBridge.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Decoded covers are kept no larger than this on either side.
constexpr int maxArtworkSide = 1024;

// Reads the header size first so oversized images are scaled while decoding, never at full size: a
// 3000x2000 cover gives QSize::scaled 1024x682. When the size is unknown before reading, no
// scaling is set. Empty or undecodable bytes give none.
std::optional<QImage> decodeArtwork(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxArtworkSide || size.height() > maxArtworkSide))
        reader.setScaledSize(size.scaled(maxArtworkSide, maxArtworkSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}
} // namespace

// Minutes are not wrapped into hours, so 3725 gives "62:05". Negative values count as zero and
// fractions are dropped, so 125.9 gives "2:05".
QString playbackTimestamp(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Shrinks the image to a 12x12 thumbnail and keeps the most vivid pixel as the accent. A null
// image gives none; every other image gives a colour.
std::optional<QColor> notchAccentColor(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage thumbnail(12, 12, QImage::Format_RGBA8888_Premultiplied);
    // Transparent areas stay premultiplied black, fall under the brightness cut below and so never
    // win.
    thumbnail.fill(Qt::transparent);
    {
        QPainter painter(&thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 12, 12), image);
    }
    float bestScore = 0;
    float bestHue = 0;
    float bestSaturation = 0;
    float bestBrightness = 0;
    bool found = false;
    for (int y = 0; y < 12; ++y) {
        const uchar *row = thumbnail.constScanLine(y);
        for (int x = 0; x < 12; ++x) {
            const uchar *pixel = row + x * 4;
            // Alpha is ignored; the premultiplied channels are read as an opaque colour.
            const QColor colour = QColor::fromRgbF(pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, 1.0f);
            float hue = 0;
            float saturation = 0;
            float brightness = 0;
            colour.getHsvF(&hue, &saturation, &brightness);
            if (brightness <= 0.2f)
                continue;
            // Favours saturation, weighted by brightness: saturation 0.8 at brightness 0.5 scores
            // 0.8 × 0.7 = 0.56. A tie keeps the earlier pixel in row order.
            const float score = saturation * (0.4f + 0.6f * brightness);
            if (score > 0 && (!found || score > bestScore)) {
                found = true;
                bestScore = score;
                // getHsvF reports hue -1 for achromatic colours, so it is floored at 0.
                bestHue = std::max(hue, 0.0f);
                bestSaturation = saturation;
                bestBrightness = brightness;
            }
        }
    }
    // A greyish or very dark cover falls back to white. Otherwise saturation is held within 0.5 to
    // 0.85 and brightness raised to at least 0.9, so the accent stays readable.
    if (!found || bestSaturation <= 0.18f)
        return QColor(Qt::white);
    return QColor::fromHsvF(bestHue, std::clamp(bestSaturation, 0.5f, 0.85f), std::max(bestBrightness, 0.9f), 1.0f);
}

MusicManager::MusicManager(Clock &clock, Scheduler &scheduler, std::unique_ptr<PlayerBridge> bridge, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_bridge(std::move(bridge))
    , m_anchorDate(clock.now())
{
}

MusicManager::~MusicManager() = default;

std::optional<PlayerApp> MusicManager::app() const
{
    return m_app;
}

QString MusicManager::appIcon() const
{
    return m_appIcon;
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

QVariantList MusicManager::installedPlayers() const
{
    return m_installedPlayers;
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
    // A player compares by its bus name; a new description under the same name counts too.
    const bool same = m_app.has_value() == app.has_value()
                      && (!app || (m_app->busName == app->busName && m_app->identity == app->identity
                                   && m_app->desktopEntry == app->desktopEntry));
    if (same)
        return;
    m_app = app;
    QString icon;
    if (app) {
        // The icon stays empty when no desktop entry matches.
        if (const auto entry = DesktopEntries::find(app->desktopEntry))
            icon = DesktopEntries::iconPath(entry->icon);
    }
    m_appIcon = icon;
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

// Runs once. The offered list holds Spotify first, then the default audio application, each only
// if its desktop entry exists and with no duplicate entry.
void MusicManager::start()
{
    if (m_isStarted)
        return;
    m_isStarted = true;
    QVariantList installed;
    const auto add = [&](const QString &id) {
        const auto entry = DesktopEntries::find(id);
        if (entry && std::none_of(installed.cbegin(), installed.cend(),
                                  [&](const QVariant &v) { return v.toMap().value(QStringLiteral("desktopEntry")) == id; }))
            installed.append(QVariantMap{{QStringLiteral("desktopEntry"), id}, {QStringLiteral("name"), entry->name}});
    };
    add(QStringLiteral("spotify"));
    if (const auto audio = DesktopEntries::defaultApplication())
        add(*audio);
    if (installed != m_installedPlayers) {
        m_installedPlayers = installed;
        Q_EMIT installedPlayersChanged();
    }
    if (!m_bridge)
        return;
    QPointer<MusicManager> self(this);
    // Recording the player that reported a change lets preferred() favour it over other playing
    // players.
    connect(m_bridge.get(), &PlayerBridge::playbackChanged, this, [this](const PlayerApp &player) {
        m_lastActiveApp = player;
        refresh();
    });
    connect(m_bridge.get(), &PlayerBridge::seeked, this, &MusicManager::refresh);
    connect(m_bridge.get(), &PlayerBridge::playersChanged, this, &MusicManager::playersChanged);
    playersChanged();
}

void MusicManager::playersChanged()
{
    // The poll runs only while there is a player to poll.
    const bool any = m_bridge && !m_bridge->runningPlayers().isEmpty();
    // A pending timer is left running rather than restarted, so a burst of player changes does not
    // reset the poll.
    if (any && !m_pollTimer.isPending()) {
        QPointer<MusicManager> self(this);
        m_pollTimer = m_scheduler.every(pollInterval, [self] {
            if (self)
                self->refresh();
        });
    } else if (!any) {
        m_pollTimer.cancel();
    }
    refresh();
}

void MusicManager::refresh()
{
    if (m_isRefreshing) {
        // The reading under way may have been answered before what asked for
        // this one (a player's change notice): read once more after it.
        m_isRefreshStale = true;
        return;
    }
    const QList<PlayerApp> players = m_bridge ? m_bridge->runningPlayers() : QList<PlayerApp>();
    // No running players clears the shown state through apply().
    if (players.isEmpty()) {
        apply(std::nullopt);
        return;
    }
    // Set before read() because the callback may run before read() returns.
    m_isRefreshing = true;
    QPointer<MusicManager> self(this);
    m_bridge->read(players, [self](const QList<PlayerSnapshot> &snapshots) {
        if (!self)
            return;
        self->m_isRefreshing = false;
        self->apply(self->preferred(snapshots));
        // self is checked again because a slot reached from apply() may delete this object.
        if (self && std::exchange(self->m_isRefreshStale, false))
            self->refresh();
    });
}

// Picks, in order: the last active player if playing, any playing player, the last active player,
// the current app, then the first snapshot. An empty list gives none.
std::optional<PlayerSnapshot> MusicManager::preferred(const QList<PlayerSnapshot> &snapshots) const
{
    const auto find = [&](auto predicate) -> std::optional<PlayerSnapshot> {
        const auto it = std::find_if(snapshots.cbegin(), snapshots.cend(), predicate);
        return it == snapshots.cend() ? std::nullopt : std::optional<PlayerSnapshot>(*it);
    };
    const auto isLastActive = [&](const PlayerSnapshot &s) { return m_lastActiveApp && s.app == *m_lastActiveApp; };
    if (auto s = find([&](const PlayerSnapshot &s) { return s.isPlaying && isLastActive(s); }))
        return s;
    if (auto s = find([](const PlayerSnapshot &s) { return s.isPlaying; }))
        return s;
    if (auto s = find(isLastActive))
        return s;
    if (auto s = find([&](const PlayerSnapshot &s) { return m_app && s.app == *m_app; }))
        return s;
    return snapshots.isEmpty() ? std::nullopt : std::optional<PlayerSnapshot>(snapshots.constFirst());
}

void MusicManager::apply(const std::optional<PlayerSnapshot> &snapshot)
{
    const QDateTime now = m_clock.now();
    // After a command, readings are dropped until ignoreAfterCommand has passed so a reply that
    // predates the command cannot undo its optimistic state.
    if (m_ignoreUpdatesUntil.isValid() && now < m_ignoreUpdatesUntil)
        return;
    if (!snapshot) {
        // With no track already there is nothing to clear and no signal is sent.
        if (!m_track)
            return;
        setTrack(std::nullopt);
        setApp(std::nullopt);
        setIsPlaying(false);
        setArtwork(std::nullopt);
        m_artworkTrackID.reset();
        if (onTrackChange)
            onTrackChange(std::nullopt);
        return;
    }
    const bool sameTrack = m_track && m_track->id == snapshot->track.id;
    // Taken before setTrack and setIsPlaying so it extrapolates from the old anchor, old play
    // state and old duration.
    const double extrapolated = elapsed(now);
    setApp(snapshot->app);
    setIsShuffling(snapshot->isShuffling);
    setTrack(snapshot->track);
    // Small differences keep the old anchor so the shown time does not jitter: extrapolated 61.2
    // against a reported 60.9 differs by 0.3, kept if within driftTolerance. A new track, a
    // play-state change or a larger drift reanchors.
    const bool keepAnchor = sameTrack && snapshot->isPlaying == m_isPlaying
                            && std::abs(extrapolated - snapshot->position) <= driftTolerance;
    // Reanchoring before setIsPlaying means listeners of isPlayingChanged already see the new
    // position.
    if (!keepAnchor)
        reanchor(snapshot->position);
    setIsPlaying(snapshot->isPlaying);
    if (!sameTrack) {
        // Set before loadArtwork because finishArtwork can run at once when there is no URL, and
        // it only accepts this ID.
        m_artworkTrackID = snapshot->track.id;
        loadArtwork(snapshot->track);
        if (onTrackChange)
            onTrackChange(snapshot->track);
    }
}

void MusicManager::reanchor(double position)
{
    m_anchorPosition = position;
    m_anchorDate = m_clock.now();
}

// Anchor plus the time since it was taken while playing: anchored at 30 s and read 2.5 s later
// gives 32.5. The result is held within zero and the track's duration, and a negative duration
// counts as zero.
double MusicManager::elapsed(const QDateTime &at) const
{
    if (!m_track)
        return 0.0;
    double position = m_anchorPosition;
    if (m_isPlaying && m_anchorDate.isValid())
        position += static_cast<double>(m_anchorDate.msecsTo(at)) / 1000.0;
    return std::clamp(position, 0.0, std::max(m_track->duration, 0.0));
}

double MusicManager::elapsedNow() const
{
    return elapsed(m_clock.now());
}

// Dereferences m_app, so it needs a current app; every caller here checks that first. The
// scheduled refresh brings the real state back after the command.
void MusicManager::send(const PlayerCommand &command)
{
    m_ignoreUpdatesUntil = m_clock.now().addMSecs(static_cast<qint64>(ignoreAfterCommand * 1000));
    if (m_bridge)
        m_bridge->send(*m_app, command);
    QPointer<MusicManager> self(this);
    m_commandRefresh = m_scheduler.after(refreshAfterCommand, [self] {
        if (self)
            self->refresh();
    });
}

void MusicManager::togglePlayPause()
{
    if (!m_app)
        return;
    // Freezes the anchor at the current position before flipping the play state, so pausing stops
    // the clock where it is shown and resuming continues from there.
    reanchor(elapsed(m_clock.now()));
    setIsPlaying(!m_isPlaying);
    send({PlayerCommand::Kind::playPause, 0.0, {}});
}

void MusicManager::nextTrack()
{
    if (m_app)
        send({PlayerCommand::Kind::next, 0.0, {}});
}

void MusicManager::previousTrack()
{
    if (m_app)
        send({PlayerCommand::Kind::previous, 0.0, {}});
}

void MusicManager::seek(double seconds)
{
    if (!m_app || !std::isfinite(seconds))
        return;
    reanchor(seconds);
    // The track ID goes with the position so the seek can be tied to the track it was meant for.
    send({PlayerCommand::Kind::seek, seconds, m_track ? m_track->id : QString()});
}

void MusicManager::toggleShuffle()
{
    if (!m_app)
        return;
    setIsShuffling(!m_isShuffling);
    send({PlayerCommand::Kind::toggleShuffle, 0.0, {}});
}

void MusicManager::openPlayer(const std::optional<PlayerApp> &app)
{
    if (!m_bridge)
        return;
    // An explicit app wins over the current one. A player that can be raised is raised, otherwise
    // it is launched by its desktop entry; with neither, nothing happens.
    const std::optional<PlayerApp> target = app ? app : m_app;
    if (target) {
        if (target->canRaise)
            m_bridge->raise(*target);
        else if (!target->desktopEntry.isEmpty())
            m_bridge->launch(target->desktopEntry);
        return;
    }
    // With no player at all, the first offered player is launched.
    if (!m_installedPlayers.isEmpty())
        m_bridge->launch(m_installedPlayers.constFirst().toMap().value(QStringLiteral("desktopEntry")).toString());
}

void MusicManager::launchPlayer(const QString &desktopEntry)
{
    // Only desktop entries from the offered list are launched; any other text is ignored.
    const bool offered = std::any_of(m_installedPlayers.cbegin(), m_installedPlayers.cend(), [&](const QVariant &v) {
        return v.toMap().value(QStringLiteral("desktopEntry")).toString() == desktopEntry;
    });
    if (m_bridge && offered)
        m_bridge->launch(desktopEntry);
}

void MusicManager::loadArtwork(const Track &track)
{
    const QString id = track.id;
    // With no URL or bridge the artwork is cleared at once through finishArtwork with empty bytes.
    if (!track.artworkURL || !m_bridge) {
        finishArtwork(id, {});
        return;
    }
    QPointer<MusicManager> self(this);
    m_bridge->fetchArtwork(*track.artworkURL, [self, id](const QByteArray &bytes) {
        if (self)
            self->finishArtwork(id, bytes);
    });
}

void MusicManager::finishArtwork(const QString &trackID, const QByteArray &bytes)
{
    // Only the last wanted track's artwork is shown.
    if (!m_artworkTrackID || *m_artworkTrackID != trackID)
        return;
    const std::optional<QImage> image = decodeArtwork(bytes);
    setArtwork(image);
    // Any missing image or colour falls back to a white accent.
    setAccentColor(image ? notchAccentColor(*image).value_or(QColor(Qt::white)) : QColor(Qt::white));
}

// The artwork appears only as its width and height, and the accent as a #rrggbb text.
QJsonObject MusicManager::stateJson() const
{
    QJsonValue artwork(QJsonValue::Null);
    if (m_artwork) {
        const QSize size = m_artwork->size();
        artwork = QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
    }
    return {
        {QStringLiteral("app"), m_app ? QJsonValue(m_app->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("track"), m_track ? QJsonValue(m_track->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("isPlaying"), m_isPlaying},
        {QStringLiteral("isShuffling"), m_isShuffling},
        {QStringLiteral("elapsed"), elapsedNow()},
        {QStringLiteral("artwork"), artwork},
        {QStringLiteral("accentColor"), m_accentColor.name(QColor::HexRgb)},
    };
}
