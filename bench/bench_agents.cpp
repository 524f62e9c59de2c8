// Agent monitoring costs:
// - ProcessTable::snapshot() over this machine's /proc against
//   `ps -e -o pid=,ppid=,comm=` in the same run (goal: at most a fifth of ps's
//   time), also with 2,000 extra sleeping processes;
// - one inbox pass over 1,000 event files (goal: under 30 ms);
// - from the rename of an event file to State() of the running app showing
//   it (median of 50; goal: under 50 ms). Needs dbus-daemon and a display
//   (or QT_QPA_PLATFORM=offscreen).
#include "agents/AgentEventInbox.h"
#include "agents/ProcessTable.h"
#include "base/Clock.h"
#include "base/Scheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sleeping children that make the process list longer.
std::vector<pid_t> extraProcesses;

// Grows or shrinks the global list to exactly `count` sleeping children. Extra children are killed
// from the back and each is reaped with waitpid, so no zombie stays behind to lengthen later
// process lists. Forking stops at the first failure, so the list can end up shorter than `count`.
void setExtraProcesses(size_t count)
{
    while (extraProcesses.size() > count) {
        const pid_t pid = extraProcesses.back();
        extraProcesses.pop_back();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The parent's pid is taken before forking so each child can compare it with its own parent
    // below.
    const pid_t parent = getpid();
    while (extraProcesses.size() < count) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child asks for SIGKILL when its parent dies. The getppid check covers a parent
            // that died between fork and prctl; in that case the death signal would never come, so
            // the child exits on its own.
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            if (getppid() != parent)
                _exit(0);
            // The child sleeps until a signal ends it; in practice that is the SIGKILL sent above
            // or the one on parent death.
            for (;;)
                pause();
        }
        // If fork fails, the loop stops adding children instead of retrying forever.
        if (pid < 0)
            break;
        extraProcesses.push_back(pid);
    }
}

void BM_Snapshot(benchmark::State &state)
{
    // range(0) is the number of extra children, 0 or 2000 in the registrations. The list is global
    // and a call with an unchanged count does nothing, so the BM_Ps run that follows with the same
    // argument reuses these children.
    setExtraProcesses(size_t(state.range(0)));
    SystemProcessTable table;
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<ProcessTable::Entry> entries = table.snapshot();
        // Only the last iteration's size is kept; it becomes the "processes" counter.
        count = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["processes"] = double(count);
}

void BM_Ps(benchmark::State &state)
{
    setExtraProcesses(size_t(state.range(0)));
    for (auto _ : state) {
        // A new QProcess is started in every iteration, so the measured time includes spawning ps,
        // which is what snapshot() is compared against.
        QProcess ps;
        ps.start(QStringLiteral("ps"), {QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("pid=,ppid=,comm=")});
        // Waiting is capped at 30 s. A ps that failed or printed nothing is caught by the
        // empty-output check below, which marks the run as an error.
        ps.waitForFinished(30000);
        const QByteArray output = ps.readAllStandardOutput();
        benchmark::DoNotOptimize(output.data());
        if (output.isEmpty())
            state.SkipWithError("ps printed nothing");
    }
}

// Each snapshot run is registered right before the ps run with the same argument, so the 2000
// children are forked once for the pair.
BENCHMARK(BM_Snapshot)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ps)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ps)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_DrainThousandEvents(benchmark::State &state)
{
    // Kills any children left over from the process-table benchmarks so they do not add to this
    // measurement.
    setExtraProcesses(0);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("AgentEvents"));
    QDir().mkpath(folder);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // With a manual clock and scheduler, nothing happens on a timer; the inbox is driven only by
    // the direct drain() calls below.
    AgentEventInbox inbox(folder, clock, scheduler);
    qsizetype delivered = 0;
    // Only the size of the latest batch is kept. The final check therefore passes only if the last
    // callback delivered all 1000 events.
    inbox.onEvents = [&](const QList<AgentEvent> &events) { delivered = events.size(); };
    const QByteArray payload
        = R"({"agent":"claude","event":"PreToolUse","payload":{"session_id":"9b1c2f7e-5d1a-4c4e-b3a0-6f1e2d3c4b5a",)"
          R"("transcript_path":"/home/me/.claude/projects/app/9b1c.jsonl","cwd":"/home/me/src/app",)"
          R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test"}}})";
    for (auto _ : state) {
        // Writing the files is left out of the timing; only drain() is measured.
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) {
            // The names are zero-padded to six digits, e.g. i = 7 gives event.000007.json. Each
            // iteration uses the same 1000 names.
            QFile file(folder + QStringLiteral("/event.%1.json").arg(i, 6, 10, QChar(u'0')));
            // The file is closed and flushed when QFile is destroyed at the end of each loop pass,
            // before drain() runs.
            file.open(QIODevice::WriteOnly);
            file.write(payload);
        }
        state.ResumeTiming();
        inbox.drain();
    }
    if (delivered != 1000)
        state.SkipWithError("not every event was read");
}
BENCHMARK(BM_DrainThousandEvents)->Unit(benchmark::kMillisecond);

// The real app on a private bus with a temporary home.
void BM_RenameToState(benchmark::State &state)
{
    // The app gets a temporary home, so its config and data land in a directory that is removed
    // when this function returns.
    QTemporaryDir home;
    QProcess bus;
    // With --print-address=1 the daemon writes its address as the first line of stdout, which is
    // read below.
    bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=" HALVIO_BUS_CONFIG), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Waits up to 5 s for that first line.
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000)) {
        state.SkipWithError("dbus-daemon did not start");
        return;
    }
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    // The offscreen platform is chosen only when no display is set.
    if (env.value(QStringLiteral("DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(env);
    // The app's stderr passes straight through to this program's stderr.
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(HALVIO_BINARY), {});
    // The connection is given a name so that disconnectFromBus can close it by that name on every
    // exit path.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("bench"));
    const QString service = QStringLiteral("com.morrowfen.halvioapp");
    // One 15 s deadline covers both waits: for the service to appear and for the inbox folder to
    // exist.
    QDeadlineTimer ready(15000);
    while (!connection.interface()->isServiceRegistered(service) && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!connection.interface()->isServiceRegistered(service)) {
        state.SkipWithError("the app did not start");
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
        return;
    }
    // Calls State synchronously and parses the reply's first argument as JSON text. It returns
    // true only if agents.sessions holds an entry whose id equals `id`. A failed call or a missing
    // key gives an empty object or array, so the result is false.
    const auto stateShows = [&](const QString &id) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/com/morrowfen/halvioapp"),
            QStringLiteral("com.morrowfen.halvioapp.Control"), QStringLiteral("State"));
        const QDBusMessage reply = connection.call(call);
        const QJsonObject agents = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8())
                                       .object()
                                       .value(QStringLiteral("agents"))
                                       .toObject();
        for (const QJsonValue &session : agents.value(QStringLiteral("sessions")).toArray()) {
            if (session.toObject().value(QStringLiteral("id")).toString() == id)
                return true;
        }
        return false;
    };

    // The inbox sits under the temporary XDG_DATA_HOME set above.
    const QString inbox = home.filePath(QStringLiteral(".local/share/com.morrowfen.halvioapp/AgentEvents"));
    // The inbox exists once the monitor has started.
    while (!QFileInfo(inbox).isDir() && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Collects all 50 samples from the single iteration.
    std::vector<double> latencies;
    for (auto _ : state) {
        // The benchmark is registered with Iterations(1), so the outer loop runs once and these 50
        // runs are the samples.
        for (int run = 0; run < 50; ++run) {
            const QString session = QStringLiteral("bench%1").arg(run);
            // The event is first written under a dot name, e.g. .event.b00007 for run 7, and
            // renamed afterwards. The timer starts after the write, so only the time from rename
            // to visibility is measured.
            const QString hidden = inbox + QStringLiteral("/.event.b%1").arg(run, 5, 10, QChar(u'0'));
            QFile file(hidden);
            file.open(QIODevice::WriteOnly);
            file.write(QStringLiteral(R"({"agent":"claude","event":"UserPromptSubmit","payload":{"session_id":"%1"}})")
                           .arg(session)
                           .toUtf8());
            file.close();
            QElapsedTimer timer;
            timer.start();
            // std::rename within one directory makes the complete file appear at once as
            // event.b00007.json.
            std::rename(QFile::encodeName(hidden).constData(),
                QFile::encodeName(inbox + QStringLiteral("/event.b%1.json").arg(run, 5, 10, QChar(u'0'))).constData());
            // The session is expected under the agent prefix, e.g. claude:bench7.
            const QString id = QStringLiteral("claude:") + session;
            // Polls with back-to-back synchronous D-Bus calls. A run that gives up after 5 s still
            // records about 5000 ms, which then shows up in max_ms.
            while (!stateShows(id) && timer.elapsed() < 5000) { }
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // With 50 sorted samples the index is 25, the upper of the two middle values.
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    // The app is asked to quit before the bus it depends on is killed.
    QDBusMessage quit = QDBusMessage::createMethodCall(service, QStringLiteral("/com/morrowfen/halvioapp"),
        QStringLiteral("com.morrowfen.halvioapp.Control"), QStringLiteral("Quit"));
    connection.call(quit);
    app.waitForFinished(5000);
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    bus.kill();
    bus.waitForFinished();
}
BENCHMARK(BM_RenameToState)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A QCoreApplication has to exist for the processEvents waits and the D-Bus calls in the
    // benchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Reaps any children still alive, for example when a filter ran only the snapshot benchmarks.
    setExtraProcesses(0);
    return 0;
}
