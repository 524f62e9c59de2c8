/*
 * Finds MPRIS media players on a D-Bus connection, reads their playback state and forwards
 * commands to them. The constructor subscribes to name-owner, PropertiesChanged and Seeked
 * signals, then scans the names already present. Each player found becomes an Entry with its
 * unique owner, process id and an increasing order number. Blocking D-Bus calls, name descriptions
 * and file reads are handed to m_queue with a copy of the connection, and their results come back
 * to the bridge. m_pending tracks names still being described, and property and seek signals are
 * mapped back to a listed player by their sender.
 */
#include "music/MprisPlayerBridge.h"

#include "base/SerialQueue.h"
#include "music/DesktopEntries.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace {
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

bool isMprisName(const QString &name)
{
    // The bare prefix with nothing after it is not a player name.
    return name.startsWith(mprisPrefix) && name.size() > mprisPrefix.size();
}

QVariant unpack(const QVariant &value)
{
    // Removes one QDBusVariant wrapper, which Properties replies put around each value.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

QVariantMap toMap(const QVariant &value)
{
    const QVariant plain = unpack(value);
    // Nested maps such as Metadata can arrive still marshalled as a QDBusArgument and are
    // demarshalled here; an already converted map goes through toMap.
    if (plain.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(plain.value<QDBusArgument>());
    return plain.toMap();
}

QString toText(const QVariant &value)
{
    const QVariant plain = unpack(value);
    if (plain.userType() == qMetaTypeId<QDBusObjectPath>())
        return plain.value<QDBusObjectPath>().path();
    if (plain.userType() == qMetaTypeId<QDBusArgument>()) {
        // A list of texts: its first item.
        const QStringList list = qdbus_cast<QStringList>(plain.value<QDBusArgument>());
        return list.value(0);
    }
    if (plain.userType() == QMetaType::QStringList)
        return plain.toStringList().value(0);
    return plain.toString();
}

// Microseconds, in whatever number type the player sent, as seconds.
double microsToSeconds(const QVariant &value)
{
    // An mpris:length of 215000000 gives 215.0. A value that does not convert, or is infinite or
    // NaN, gives 0.
    bool ok = false;
    const double micros = unpack(value).toDouble(&ok);
    return ok && std::isfinite(micros) ? micros / 1e6 : 0.0;
}

// One blocking call to a player, bounded by the bridge's timeout.
QDBusMessage call(QDBusConnection &bus, const QString &service, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, mprisPath, interface, method);
    message.setArguments(arguments);
    // A failed or timed-out call comes back as an error message, which callers detect by the reply
    // type.
    return bus.call(message, QDBus::Block, MprisPlayerBridge::callTimeoutMs);
}

QVariant getProperty(QDBusConnection &bus, const QString &service, const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(bus, service, propertiesInterface, QStringLiteral("Get"), {interface, name});
    // An error reply or an empty answer gives an invalid QVariant, which callers treat as unknown.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unpack(reply.arguments().constFirst());
}

quint64 uniqueNameNumber(const QString &owner)
{
    // ":1.42" -> 1 * 2^32 + 42: connections in the order they came.
    const QStringList parts = owner.mid(1).split(QLatin1Char('.'));
    // Parts that are missing or not numbers count as 0.
    return (parts.value(0).toULongLong() << 32) + parts.value(1).toULongLong();
}

QByteArray decodeDataUrl(const QUrl &url)
{
    const QByteArray text = url.toEncoded();
    const qsizetype comma = text.indexOf(',');
    // The limit is twice maxArtworkBytes because the encoded text is longer than the bytes it
    // holds; huge URLs are rejected before any decoding.
    if (comma < 0 || text.size() > MprisPlayerBridge::maxArtworkBytes * 2)
        return {};
    // Skips the five characters "data:", so "data:image/png;base64,..." gives the header
    // "image/png;base64".
    const QByteArray header = text.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    // Without ";base64" the percent-decoded payload is the data itself; invalid base64 gives empty
    // bytes.
    if (header.endsWith(";base64")) {
        auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? *decoded : QByteArray();
    }
    return payload;
}

QByteArray readArtworkFile(const QString &path)
{
    // Only a regular file (a link to one is fine) of a sensible size: never a FIFO or device.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MprisPlayerBridge::maxArtworkBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most maxArtworkBytes even if the file grew after the size check.
    return file.read(MprisPlayerBridge::maxArtworkBytes);
}

// What a description of one bus name holds before it becomes an Entry.
struct Description {
    QString name;
    QString owner;
    quint32 pid = 0;
    PlayerApp app;
};

// Fills a Description with blocking calls: the owner when none is given, and the owner's process
// id (0 when unknown). It also reads Identity, DesktopEntry and CanRaise, which come out empty or
// false when the player does not answer. Only a missing bus interface or an unknown owner gives
// none.
std::optional<Description> describeName(QDBusConnection &bus, const QString &name, QString owner)
{
    QDBusConnectionInterface *interface = bus.interface();
    if (!interface)
        return std::nullopt;
    if (owner.isEmpty()) {
        const QDBusReply<QString> reply = interface->serviceOwner(name);
        if (!reply.isValid())
            return std::nullopt;
        owner = reply.value();
    }
    Description description{name, owner, 0, {}};
    const QDBusReply<uint> pid = interface->servicePid(owner);
    description.pid = pid.isValid() ? pid.value() : 0;
    description.app.busName = name;
    description.app.identity = getProperty(bus, owner, rootInterface, QStringLiteral("Identity")).toString();
    description.app.desktopEntry = getProperty(bus, owner, rootInterface, QStringLiteral("DesktopEntry")).toString();
    description.app.canRaise = getProperty(bus, owner, rootInterface, QStringLiteral("CanRaise")).toBool();
    return description;
}
} // namespace

bool isObjectPath(const QString &text)
{
    // Accepts "/" or one or more "/segment" parts made of letters, digits and underscores; an
    // empty segment or a trailing slash does not match.
    static const QRegularExpression pattern(QStringLiteral("^/$|^(/[A-Za-z0-9_]+)+$"));
    return pattern.match(text).hasMatch();
}

std::optional<QUrl> mprisArtworkURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Plain http is upgraded to https unless the host is localhost or a loopback address such as
    // 127.0.0.1.
    if (scheme == u"http") {
        const QString host = url.host();
        const QHostAddress address(host);
        const bool loopback = host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                              || (!address.isNull() && address.isLoopback());
        if (!loopback)
            url.setScheme(QStringLiteral("https"));
        return url;
    }
    if (scheme == u"https" || scheme == u"file" || scheme == u"data")
        return url;
    // Any scheme other than http, https, file and data gives none.
    return std::nullopt;
}

std::optional<PlayerSnapshot> parseMprisState(const PlayerApp &app, const QVariantMap &properties)
{
    const QString status = unpack(properties.value(QStringLiteral("PlaybackStatus"))).toString();
    // A stopped player gives no snapshot, and neither does one whose metadata has no title.
    if (status == u"Stopped")
        return std::nullopt;
    const QVariantMap metadata = toMap(properties.value(QStringLiteral("Metadata")));
    const QString title = toText(metadata.value(QStringLiteral("xesam:title")));
    if (title.isEmpty())
        return std::nullopt;
    PlayerSnapshot snapshot;
    snapshot.app = app;
    QString id = toText(metadata.value(QStringLiteral("mpris:trackid")));
    // Without a usable track id the title is used as the id, so two tracks with the same title get
    // the same id.
    if (id.isEmpty() || id == noTrack)
        id = title;
    snapshot.track.id = id;
    snapshot.track.title = title;
    snapshot.track.artist = toText(metadata.value(QStringLiteral("xesam:artist")));
    snapshot.track.album = toText(metadata.value(QStringLiteral("xesam:album")));
    // Clamped so that a negative length reads as 0.
    snapshot.track.duration = std::max(microsToSeconds(metadata.value(QStringLiteral("mpris:length"))), 0.0);
    snapshot.track.artworkURL = mprisArtworkURL(toText(metadata.value(QStringLiteral("mpris:artUrl"))));
    snapshot.isPlaying = status == u"Playing";
    snapshot.position = microsToSeconds(properties.value(QStringLiteral("Position")));
    const QVariant shuffle = unpack(properties.value(QStringLiteral("Shuffle")));
    // A missing or non-boolean Shuffle counts as off.
    snapshot.isShuffling = shuffle.userType() == QMetaType::Bool && shuffle.toBool();
    return snapshot;
}

MprisPlayerBridge::MprisPlayerBridge(QDBusConnection bus, QObject *parent)
    : PlayerBridge(parent)
    , m_bus(std::move(bus))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.players")))
{
    // The signals are subscribed before the scan starts, so a name that appears during the scan
    // goes through describe() and m_pending instead of being missed.
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Both signals are taken from any sender on the MPRIS path; playerOfSender ignores senders
    // that are not listed.
    m_bus.connect(QString(), mprisPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    m_bus.connect(QString(), mprisPath, playerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));

    // The players that are already there, in the order their connections came.
    QDBusConnection worker = m_bus;
    m_queue->run(
        this,
        [worker]() mutable {
            QList<Description> found;
            QDBusConnectionInterface *interface = worker.interface();
            const QDBusReply<QStringList> names = interface ? interface->registeredServiceNames() : QDBusReply<QStringList>();
            if (!names.isValid())
                return found;
            for (const QString &name : names.value()) {
                if (isMprisName(name)) {
                    if (auto description = describeName(worker, name, {}))
                        found.append(*description);
                }
            }
            // Sorted by the owner's connection number, then shorter name first among names of one
            // owner, so earlier players and their main names get lower order numbers.
            std::stable_sort(found.begin(), found.end(), [](const Description &a, const Description &b) {
                const quint64 left = uniqueNameNumber(a.owner);
                const quint64 right = uniqueNameNumber(b.owner);
                return left != right ? left < right : a.name.size() < b.name.size();
            });
            return found;
        },
        [this](const QList<Description> &found) {
            bool changed = false;
            for (const Description &description : found) {
                const bool known = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                               [&](const Entry &entry) { return entry.app.busName == description.name; });
                // A name already listed, or already being described after a signal, is skipped so
                // the scan never adds it twice.
                if (known || m_pending.contains(description.name))
                    continue;
                m_entries.append({description.app, description.owner, description.pid, m_order++});
                changed = true;
            }
            if (changed)
                Q_EMIT playersChanged();
        });
}

MprisPlayerBridge::~MprisPlayerBridge() = default;

QList<PlayerApp> MprisPlayerBridge::runningPlayers() const
{
    QList<Entry> entries = m_entries;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    QList<PlayerApp> players;
    QList<quint32> pids;
    QStringList owners;
    for (const Entry &entry : entries) {
        // One player per process: a second name of the same process is the same player.
        if ((entry.pid != 0 && pids.contains(entry.pid)) || owners.contains(entry.owner))
            continue;
        // A pid of 0 is recorded but never matched, because only nonzero pids are compared; such
        // entries are told apart by owner alone.
        pids.append(entry.pid);
        owners.append(entry.owner);
        players.append(entry.app);
    }
    // Spotify players move to the front and the rest keep their order.
    std::stable_partition(players.begin(), players.end(), [](const PlayerApp &app) { return app.isSpotify(); });
    return players;
}

// Queries each given player in turn with GetAll on the Player interface. Players that do not
// answer, are stopped or have no title are left out, so done may receive fewer snapshots than
// there are players.
void MprisPlayerBridge::read(const QList<PlayerApp> &players, std::function<void(const QList<PlayerSnapshot> &)> done)
{
    QDBusConnection worker = m_bus;
    m_queue->run(
        this,
        [worker, players]() mutable {
            QList<PlayerSnapshot> snapshots;
            for (const PlayerApp &player : players) {
                const QDBusMessage reply = call(worker, player.busName, propertiesInterface, QStringLiteral("GetAll"),
                                                {playerInterface});
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    continue;
                if (auto snapshot = parseMprisState(player, toMap(reply.arguments().constFirst())))
                    snapshots.append(*snapshot);
            }
            return snapshots;
        },
        std::move(done));
}

void MprisPlayerBridge::send(const PlayerApp &player, const PlayerCommand &command)
{
    QDBusConnection worker = m_bus;
    const QString service = player.busName;
    // Commands are queued without a result; the reply of each call is not examined.
    m_queue->post([worker, service, command]() mutable {
        switch (command.kind) {
        case PlayerCommand::Kind::playPause:
            call(worker, service, playerInterface, QStringLiteral("PlayPause"));
            return;
        case PlayerCommand::Kind::next:
            call(worker, service, playerInterface, QStringLiteral("Next"));
            return;
        case PlayerCommand::Kind::previous:
            call(worker, service, playerInterface, QStringLiteral("Previous"));
            return;
        case PlayerCommand::Kind::seek: {
            // Seconds become microseconds and negative targets are clamped to 0, so 90 s gives
            // 90000000.
            const auto target = static_cast<qlonglong>(std::max(command.position, 0.0) * 1e6);
            // SetPosition takes the current track's object path, so it is used only with a
            // well-formed path other than NoTrack.
            if (isObjectPath(command.trackID) && command.trackID != noTrack) {
                call(worker, service, playerInterface, QStringLiteral("SetPosition"),
                     {QVariant::fromValue(QDBusObjectPath(command.trackID)), target});
                return;
            }
            // Without a usable track id, jump by the difference from where it is now.
            const QVariant position = getProperty(worker, service, playerInterface, QStringLiteral("Position"));
            if (!position.isValid())
                return;
            // At 60 s with a target of 90 s, the player is asked to Seek by 30000000 microseconds;
            // when Position cannot be read, the command is dropped.
            call(worker, service, playerInterface, QStringLiteral("Seek"), {qlonglong(target - position.toLongLong())});
            return;
        }
        case PlayerCommand::Kind::toggleShuffle: {
            // Shuffle is toggled from the value read now, not from a snapshot; a player without a
            // boolean Shuffle is left alone.
            const QVariant shuffle = getProperty(worker, service, playerInterface, QStringLiteral("Shuffle"));
            if (shuffle.userType() != QMetaType::Bool)
                return;
            call(worker, service, propertiesInterface, QStringLiteral("Set"),
                 {playerInterface, QStringLiteral("Shuffle"), QVariant::fromValue(QDBusVariant(!shuffle.toBool()))});
            return;
        }
        }
    });
}

void MprisPlayerBridge::raise(const PlayerApp &player)
{
    QDBusConnection worker = m_bus;
    const QString service = player.busName;
    m_queue->post([worker, service]() mutable { call(worker, service, rootInterface, QStringLiteral("Raise")); });
}

void MprisPlayerBridge::launch(const QString &desktopEntry)
{
    // Starts the player from its desktop entry's Exec line, detached from this process. An unknown
    // or hidden entry, or a malformed Exec line, does nothing.
    const auto entry = DesktopEntries::find(desktopEntry);
    if (!entry)
        return;
    const QStringList arguments = DesktopEntries::execArguments(entry->exec);
    if (arguments.isEmpty())
        return;
    QProcess::startDetached(arguments.constFirst(), arguments.mid(1));
}

void MprisPlayerBridge::fetchArtwork(const QUrl &url, std::function<void(const QByteArray &)> done)
{
    const QString scheme = url.scheme();
    if (scheme == u"https" || scheme == u"http") {
        // The network manager is made on the first web fetch and is a child of the bridge.
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setTransferTimeout(artworkTimeoutMs);
        // Redirects are followed only when they do not go from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network->get(request);
        // Aborts once the bytes received, or the announced size, pass maxArtworkBytes.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            if (received > maxArtworkBytes || total > maxArtworkBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
            reply->deleteLater();
            // Any error, including that abort and the transfer timeout, hands done an empty array.
            done(reply->error() == QNetworkReply::NoError ? reply->read(maxArtworkBytes) : QByteArray());
        });
        return;
    }
    if (scheme == u"file") {
        const QString path = url.toLocalFile();
        // Local files are read as queued work, like the blocking D-Bus calls.
        m_queue->run(this, [path] { return readArtworkFile(path); }, std::move(done));
        return;
    }
    // data URLs are decoded at once and any other scheme gives empty bytes. As on the other paths,
    // done is still called from the event loop after this returns.
    const QByteArray bytes = scheme == u"data" ? decodeDataUrl(url) : QByteArray();
    QMetaObject::invokeMethod(this, [bytes, done = std::move(done)] { done(bytes); }, Qt::QueuedConnection);
}

void MprisPlayerBridge::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (!isMprisName(name))
        return;
    // An owner change arrives with both owners set: the old entry is removed and the name is
    // described again under the new owner. An empty old owner means the name just appeared; an
    // empty new owner means it left.
    if (!oldOwner.isEmpty())
        removeName(name);
    if (!newOwner.isEmpty())
        describe(name, newOwner);
}

void MprisPlayerBridge::describe(const QString &name, const QString &owner)
{
    // Records which owner is being described; a later signal for the same name overwrites or
    // removes this, and the result is then dropped.
    m_pending.insert(name, owner);
    QDBusConnection worker = m_bus;
    m_queue->run(
        this, [worker, name, owner]() mutable { return describeName(worker, name, owner); },
        [this, name, owner](const std::optional<Description> &description) {
            // A name that left (or changed hands) meanwhile is not added.
            if (m_pending.value(name) != owner)
                return;
            m_pending.remove(name);
            if (!description)
                return;
            m_entries.append({description->app, description->owner, description->pid, m_order++});
            Q_EMIT playersChanged();
        });
}

void MprisPlayerBridge::removeName(const QString &name)
{
    // Clearing the pending mark makes a description still in flight for this name be discarded
    // when it returns.
    m_pending.remove(name);
    const auto removed = m_entries.removeIf([&](const Entry &entry) { return entry.app.busName == name; });
    if (removed > 0)
        Q_EMIT playersChanged();
}

std::optional<PlayerApp> MprisPlayerBridge::playerOfSender(const QString &owner) const
{
    // Signals carry the sender's unique name, so the entry is found by owner.
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const Entry &e) { return e.owner == owner; });
    if (entry == m_entries.cend())
        return std::nullopt;
    // The name the process is listed under.
    for (const PlayerApp &player : runningPlayers()) {
        for (const Entry &e : m_entries) {
            // Returns the first listed player that shares the entry's process or owner, so a
            // signal from a second name of one process is reported as the player that is listed.
            if (e.app == player && ((entry->pid != 0 && e.pid == entry->pid) || e.owner == owner))
                return player;
        }
    }
    return std::nullopt;
}

void MprisPlayerBridge::onPropertiesChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // Only Player interface changes count, and among them only PlaybackStatus or Metadata, whether
    // sent with values or just invalidated; position updates alone are ignored.
    if (arguments.value(0).toString() != playerInterface)
        return;
    const QVariantMap changed = toMap(arguments.value(1));
    const QStringList invalidated = arguments.value(2).toStringList();
    const auto mentions = [&](const QString &property) {
        return changed.contains(property) || invalidated.contains(property);
    };
    if (!mentions(QStringLiteral("PlaybackStatus")) && !mentions(QStringLiteral("Metadata")))
        return;
    if (auto player = playerOfSender(message.service()))
        Q_EMIT playbackChanged(*player);
}

void MprisPlayerBridge::onSeeked(const QDBusMessage &message)
{
    // Only which player seeked is passed on; the new position in the message is not read here.
    if (auto player = playerOfSender(message.service()))
        Q_EMIT seeked(*player);
}
