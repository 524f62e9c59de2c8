/*
 * End-to-end tests of the build command and of the dev-server scanner, run against real processes.
 * BuildEndToEnd starts a sandbox and a running app for each test. build() starts the command-line
 * binary with the sandbox's environment, and announced() waits for it to end and then polls the
 * app's published state for the fresh result. The DevServers test starts Python and Node listeners
 * that print their ports. It then runs DevServerScanner, which finds them through lsof, on a
 * manual scheduler, so its delayed kill fires only when the test advances time.
 */
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>

// `halvio build` against real commands, watched by the running app.
class BuildEndToEnd : public ::testing::Test
{
protected:
    // Each test gets a fresh sandbox and a launched app. A failed start stops the test before any
    // command runs and prints the start error.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        ASSERT_TRUE(m_sandbox.launch()) << "the app never answered";
    }

    // The build fields these tests read sit in the app's state under "xcode": freshResult,
    // isBuilding and buildingProject.
    QJsonObject xcode() { return m_sandbox.state().value(QStringLiteral("xcode")).toObject(); }

    // Returns the process still running, so the caller can signal it or wait on it. EXPECT is used
    // instead of ASSERT because gtest's ASSERT only works in functions that return void.
    std::unique_ptr<QProcess> build(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_sandbox.environment());
        process->setWorkingDirectory(m_sandbox.home());
        process->start(QStringLiteral(HALVIO_BINARY), QStringList{QStringLiteral("build")} + arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The fresh result the app announces within a second of the build's end.
    QJsonObject announced(QProcess &process)
    {
        // Allows up to 20 s for the command itself, then up to 5 s of polling the app's state. If
        // nothing is announced, it records a failure and returns an empty object.
        EXPECT_TRUE(process.waitForFinished(20000));
        QJsonObject fresh;
        EXPECT_TRUE(waitUntil([&] {
            fresh = xcode().value(QStringLiteral("freshResult")).toObject();
            return !fresh.isEmpty();
        }, 5000));
        return fresh;
    }

    AppSandbox m_sandbox;
};

TEST_F(BuildEndToEnd, ResultsAreAnnouncedAndTheCommandsStatusPassesThrough)
{
    // Each case names a shell script to run as the build, and what must follow from it: the exit
    // code passed through, the status, the counted errors and warnings, and how the summary
    // begins.
    const struct {
        const char *name;
        const char *script;
        int exitCode;
        const char *status;
        int errors, warnings;
        const char *summaryStart;
    } cases[] = {
        {"failed", "echo 'src/a.c:3:7: error: x undeclared'; echo 'src/b.ts(4,1): error TS2304: y'; "
                   "echo 'make: *** [Makefile:2: all] Error 1'; exit 1",
         1, "failed", 2, 0, "Failed with 2 errors"},
        {"warned", "printf '\\033[1;35mlib.rs:1:1: warning: unused\\033[0m\\n'; exit 0", 0, "succeeded", 0, 1,
         "Succeeded with 1 warning in "},
    };
    // The failed script prints two compiler-style errors and a make error line, yet 2 errors are
    // expected, so the make line is not counted. The warned script wraps its warning in terminal
    // color escapes and must still count as one warning.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // --name sets the scheme the app reports. Everything after -- is the command, here /bin/sh
        // -c with the case's script.
        auto process = build({QStringLiteral("--name"), QString::fromLatin1(c.name), QStringLiteral("--"), QStringLiteral("/bin/sh"),
                              QStringLiteral("-c"), QString::fromLatin1(c.script)});
        const QJsonObject fresh = announced(*process);
        EXPECT_EQ(process->exitCode(), c.exitCode);
        // Output passes through as the command wrote it.
        EXPECT_TRUE(process->readAllStandardOutput().contains("1:1: warning") || c.warnings == 0);
        EXPECT_EQ(fresh.value(QStringLiteral("scheme")).toString(), QString::fromLatin1(c.name));
        EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QString::fromLatin1(c.status));
        EXPECT_EQ(fresh.value(QStringLiteral("errors")).toInt(), c.errors);
        EXPECT_EQ(fresh.value(QStringLiteral("warnings")).toInt(), c.warnings);
        EXPECT_TRUE(fresh.value(QStringLiteral("summary")).toString().startsWith(QString::fromLatin1(c.summaryStart)))
            << qPrintable(fresh.value(QStringLiteral("summary")).toString());
        // Wait out the announcement so the next one is its own.
        ASSERT_TRUE(waitUntil([&] { return xcode().value(QStringLiteral("freshResult")).isNull(); }, 12000));
    }
}

TEST_F(BuildEndToEnd, ALongBuildShowsAsBuildingUnderItsFolderName)
{
    // There is no --name and the working folder is engine, so the name shown while building must
    // come from the folder.
    QDir(m_sandbox.home()).mkdir(QStringLiteral("engine"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_sandbox.environment());
    process->setWorkingDirectory(m_sandbox.homePath(QStringLiteral("engine")));
    process->start(QStringLiteral(HALVIO_BINARY), {QStringLiteral("build"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("4")});
    ASSERT_TRUE(process->waitForStarted());
    // Shown 1.5 s after the build began, before its 4 s are over.
    ASSERT_TRUE(waitUntil([&] { return xcode().value(QStringLiteral("isBuilding")).toBool(); }, 3900));
    EXPECT_EQ(xcode().value(QStringLiteral("buildingProject")).toString(), QStringLiteral("engine"));
    // The 4 s sleep ends with status 0, so the result is succeeded and the building flag is
    // cleared.
    const QJsonObject fresh = announced(*process);
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    EXPECT_FALSE(xcode().value(QStringLiteral("isBuilding")).toBool());
}

TEST_F(BuildEndToEnd, InterruptCancelsAndAMissingCommandSays127)
{
    // The 30 s sleep leaves time to interrupt it well before it ends on its own.
    auto process = build({QStringLiteral("--name"), QStringLiteral("app"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("30")});
    // Once the command runs below the wrapper.
    ASSERT_TRUE(waitUntil([&] { return QDir(m_sandbox.homePath(QStringLiteral(".local/share/com.morrowfen.halvioapp/Builds")))
                                           .entryList({QStringLiteral(".building-*")}, QDir::Hidden | QDir::Files)
                                           .size() == 1; }));
    ::kill(pid_t(process->processId()), SIGINT);
    // Even when interrupted, the build's result must still be announced, with status cancelled.
    const QJsonObject fresh = announced(*process);
    // The exit code is 128 plus the signal number, which is 130 for SIGINT on Linux.
    EXPECT_EQ(process->exitCode(), 128 + SIGINT);
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));

    const AppSandbox::Result missing = m_sandbox.cli({QStringLiteral("build"), QStringLiteral("--"), QStringLiteral("no-such-compiler")});
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.err, QStringLiteral("halvio: no-such-compiler: command not found\n"));
    // Without the -- separator, the command line is refused with exit code 2.
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("build"), QStringLiteral("make")}).exitCode, 2);
}

// --- listening servers through the real lsof ------------------------------------

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "dev/DevServerScanner.h"

namespace {
// Starts a listener and reads the port it prints on its first line.
std::pair<std::unique_ptr<QProcess>, int> listener(const QString &program, const QStringList &arguments)
{
    // Standard error is merged in, so a start error reaches the same reader as the port line and
    // shows up in place of the port.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    // A program that does not start, or prints no line within 10 s, yields port 0, which the
    // caller's port checks reject.
    if (!process->waitForStarted(5000) || !waitUntil([&] { return process->canReadLine(); }, 10000))
        return {std::move(process), 0};
    const QByteArray line = process->readLine().trimmed();
    // The port is the last space-separated word of the first line: "port 8000" gives 8000.
    return {std::move(process), line.mid(line.lastIndexOf(' ') + 1).toInt()};
}

const char *ignoringTerm = "import signal, socket, sys, time\n"
                           "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                           "s = socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen()\n"
                           "print('port', s.getsockname()[1], flush=True)\n"
                           "time.sleep(60)\n";
} // namespace

TEST(DevServers, RealListenersAreFoundAndAStubbornOneIsKilled)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("lsof")).isEmpty()) << "lsof is not installed";
    const QString python = QStringLiteral("/usr/bin/python3");
    auto [http, httpPort] = listener(python, {QStringLiteral("-u"), QStringLiteral("-c"),
                                              QStringLiteral("import http.server as h, socketserver as s\n"
                                                             "srv = h.ThreadingHTTPServer(('127.0.0.1', 0), h.SimpleHTTPRequestHandler)\n"
                                                             "print('port', srv.server_address[1], flush=True)\n"
                                                             "srv.serve_forever()\n")});
    // Node listens on "::", so the scanner must also find a listener on the IPv6 wildcard address.
    auto [node, nodePort] = listener(QStringLiteral("node"), {QStringLiteral("-e"),
                                                             QStringLiteral("require('http').createServer().listen(0, '::', function () {"
                                                                            " console.log('port ' + this.address().port); })")});
    // The same script runs twice: once on a free port, to be stopped, and once on port 631, which
    // the scanner must leave out of its list.
    auto [stubborn, stubbornPort] = listener(python, {QStringLiteral("-c"), QString::fromLatin1(ignoringTerm), QStringLiteral("0")});
    auto [cups, cupsPort] = listener(python, {QStringLiteral("-c"), QString::fromLatin1(ignoringTerm), QStringLiteral("631")});
    ASSERT_GT(httpPort, 0);
    ASSERT_GT(nodePort, 0);
    ASSERT_GT(stubbornPort, 0);
    ASSERT_EQ(cupsPort, 631);

    // With a manual scheduler, the scanner's delayed kill runs only when the test advances it, so
    // the 300 ms check below cannot race it.
    ManualClock clock;
    ManualScheduler scheduler(clock);
    DevServerScanner scanner(scheduler);
    const auto listed = [&](int port) {
        for (const DevServer &server : scanner.servers())
            if (server.port == port)
                return std::optional<DevServer>(server);
        return std::optional<DevServer>();
    };
    // The scan is asynchronous, so results are read only after the refreshed signal has come once.
    QSignalSpy refreshed(&scanner, &DevServerScanner::refreshed);
    scanner.refresh();
    ASSERT_TRUE(waitUntil([&] { return refreshed.count() == 1; }));
    ASSERT_TRUE(listed(httpPort));
    EXPECT_EQ(listed(httpPort)->processName, QStringLiteral("python3"));
    EXPECT_EQ(listed(httpPort)->pid, qint32(http->processId()));
    ASSERT_TRUE(listed(nodePort));
    EXPECT_EQ(listed(nodePort)->processName, QStringLiteral("node"));
    EXPECT_FALSE(listed(631));

    // Copied out before the stop, because stop() drops the entry from servers() at once.
    const DevServer target = *listed(stubbornPort);
    scanner.stop(target);
    EXPECT_FALSE(listed(stubbornPort)) << "the chip goes at once";
    EXPECT_FALSE(stubborn->waitForFinished(300)) << "SIGTERM is ignored";
    // Advancing by exactly killDelay fires the follow-up that ends the process despite its ignored
    // SIGTERM; a second scan then follows.
    scheduler.advance(DevServerScanner::killDelay);
    EXPECT_TRUE(stubborn->waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return refreshed.count() == 2; }));
    EXPECT_FALSE(listed(stubbornPort));
    EXPECT_TRUE(listed(httpPort));

    // The stubborn listener is already gone. The others would run on (the Python ones for 60 s,
    // the servers indefinitely), so they are killed here.
    for (QProcess *process : {http.get(), node.get(), cups.get()}) {
        process->kill();
        process->waitForFinished();
    }
}
