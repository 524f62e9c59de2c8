// Music costs: one refresh of two MPRIS players (a GetAll round trip each on
// the bridge's queue, parsing, and the hand-back to the main thread), against
// a bare Peer.Ping round trip to each of them in the same run. The players
// are two small MPRIS services on a private session bus.
#include "music/MprisPlayerBridge.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {
// Owns a private dbus-daemon, two fake MPRIS player processes, a named connection to that bus and
// the bridge built on it. start() brings them up in that order, and the destructor tears them down
// in reverse.
struct Bus {
    QProcess daemon;
    std::vector<std::unique_ptr<QProcess>> players;
    QString address;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<MprisPlayerBridge> bridge;

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + QStringLiteral(HALVIO_BUS_CONFIG),
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Waits up to 5 s for the daemon to print its address line.
        if (!daemon.waitForReadyRead(5000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Starts two players named "one" and "two", each pointed at the private bus through
        // DBUS_SESSION_BUS_ADDRESS.
        for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
            auto player = std::make_unique<QProcess>();
            player->setProcessEnvironment(env);
            player->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(HALVIO_FAKE_MPRIS_PLAYER), name});
            players.push_back(std::move(player));
        }
        // The connection is held by pointer so the destructor can drop it, after the bridge and
        // before disconnectFromBus.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("bench")));
        bridge = std::make_unique<MprisPlayerBridge>(*connection);
        QDeadlineTimer deadline(10000);
        // start() succeeds only if the bridge sees both players within 10 s.
        while (bridge->runningPlayers().size() < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return bridge->runningPlayers().size() == 2;
    }
    ~Bus()
    {
        // The bridge is reset first because it was built on the connection.
        bridge.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
        for (auto &player : players) {
            player->kill();
            player->waitForFinished();
        }
        daemon.kill();
        daemon.waitForFinished();
    }
};

// Set by main only after start() succeeded, so the benchmarks always dereference a running bus.
Bus *bus = nullptr;

void BM_RefreshTwoPlayers(benchmark::State &state)
{
    const QList<PlayerApp> players = bus->bridge->runningPlayers();
    for (auto _ : state) {
        // `done` and `count` are reset in every iteration. The wait below has no timeout, so a
        // read whose callback never runs would hang the benchmark.
        bool done = false;
        qsizetype count = 0;
        bus->bridge->read(players, [&](const QList<PlayerSnapshot> &snapshots) {
            count = snapshots.size();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Fewer than two snapshots means at least one player gave no answer.
        if (count != 2)
            state.SkipWithError("a player did not answer");
    }
}
BENCHMARK(BM_RefreshTwoPlayers)->Unit(benchmark::kMicrosecond);

// The floor: the same two round trips with nothing to read.
void BM_PingTwoPlayers(benchmark::State &state)
{
    const QList<PlayerApp> players = bus->bridge->runningPlayers();
    for (auto _ : state) {
        for (const PlayerApp &player : players) {
            // A Peer.Ping to each player, with a 1 s timeout, measures the round trip alone.
            QDBusMessage ping = QDBusMessage::createMethodCall(player.busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                               QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            benchmark::DoNotOptimize(bus->connection->call(ping, QDBus::Block, 1000));
        }
    }
}
BENCHMARK(BM_PingTwoPlayers)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The Bus lives on main's stack, so its destructor also cleans up after a failed start().
    Bus players;
    if (!players.start()) {
        std::fprintf(stderr, "bench_music: the private bus or its players did not start\n");
        return 1;
    }
    bus = &players;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
