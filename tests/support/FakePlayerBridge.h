#pragma once

#include "music/PlayerBridge.h"

#include <QStringList>

#include <utility>

// Players that answer what the test says: readings at once from `snapshots`, or held
// until answer() when `holdReads` is set; commands, raises, launches and artwork
// requests are recorded.
class FakePlayerBridge final : public PlayerBridge
{
public:
    QList<PlayerApp> players;
    QList<PlayerSnapshot> snapshots;
    bool holdReads = false;
    int readCount = 0;
    QList<std::function<void(const QList<PlayerSnapshot> &)>> heldReads;
    QList<std::pair<PlayerApp, PlayerCommand>> sent;
    QList<PlayerApp> raised;
    QStringList launched;
    QList<std::pair<QUrl, std::function<void(const QByteArray &)>>> fetches;

    QList<PlayerApp> runningPlayers() const override { return players; }
    void read(const QList<PlayerApp> &, std::function<void(const QList<PlayerSnapshot> &)> done) override
    {
        ++readCount;
        if (holdReads)
            heldReads.append(std::move(done));
        else
            done(snapshots);
    }
    void send(const PlayerApp &player, const PlayerCommand &command) override { sent.append({player, command}); }
    void raise(const PlayerApp &player) override { raised.append(player); }
    void launch(const QString &desktopEntry) override { launched.append(desktopEntry); }
    void fetchArtwork(const QUrl &url, std::function<void(const QByteArray &)> done) override
    {
        fetches.append({url, std::move(done)});
    }

    // Completes the oldest held reading with these snapshots.
    void answer(const QList<PlayerSnapshot> &answer)
    {
        auto done = heldReads.takeFirst();
        done(answer);
    }
    void setPlayers(const QList<PlayerApp> &list)
    {
        players = list;
        Q_EMIT playersChanged();
    }
    void notify(const PlayerApp &player) { Q_EMIT playbackChanged(player); }
};
