#pragma once

#include "music/PlayerBridge.h"

#include <QDBusConnection>
#include <QHash>
#include <QVariantMap>

#include <memory>
#include <optional>

class QDBusMessage;
class QNetworkAccessManager;
class SerialQueue;

// The snapshot of a player from its org.mpris.MediaPlayer2.Player properties (Metadata
// already unpacked to a map); none when it is stopped or has no track.
std::optional<PlayerSnapshot> parseMprisState(const PlayerApp &app, const QVariantMap &properties);
// The artwork address from an mpris:artUrl text: http made https except for loopback
// hosts, https, file and data kept; none for anything else.
std::optional<QUrl> mprisArtworkURL(const QString &text);
// Whether a text is a D-Bus object path.
bool isObjectPath(const QString &text);

// The players of the session bus through MPRIS. Calls to players run on one serial
// queue and each waits at most `callTimeoutMs`.
class MprisPlayerBridge final : public PlayerBridge
{
    Q_OBJECT

public:
    explicit MprisPlayerBridge(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~MprisPlayerBridge() override;

    QList<PlayerApp> runningPlayers() const override;
    void read(const QList<PlayerApp> &players, std::function<void(const QList<PlayerSnapshot> &)> done) override;
    void send(const PlayerApp &player, const PlayerCommand &command) override;
    void raise(const PlayerApp &player) override;
    void launch(const QString &desktopEntry) override;
    void fetchArtwork(const QUrl &url, std::function<void(const QByteArray &)> done) override;

    static constexpr int callTimeoutMs = 1000;
    // Artwork bigger than this is not a cover image.
    static constexpr qint64 maxArtworkBytes = 16 * 1024 * 1024;
    static constexpr int artworkTimeoutMs = 10000;

private Q_SLOTS:
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void onPropertiesChanged(const QDBusMessage &message);
    void onSeeked(const QDBusMessage &message);

private:
    struct Entry {
        PlayerApp app;
        QString owner;
        quint32 pid = 0;
        quint64 order = 0;
    };
    void describe(const QString &name, const QString &owner);
    void removeName(const QString &name);
    std::optional<PlayerApp> playerOfSender(const QString &owner) const;

    QDBusConnection m_bus;
    std::unique_ptr<SerialQueue> m_queue;
    QNetworkAccessManager *m_network = nullptr;
    // Every MPRIS name on the bus, several per process for some players.
    QList<Entry> m_entries;
    // Names whose description is on its way, with the owner they had.
    QHash<QString, QString> m_pending;
    quint64 m_order = 0;
};
