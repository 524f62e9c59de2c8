// Real counterparts of the agent monitoring: the installed hook script run by
// Debian's /bin/sh (dash) as the agents run it, the scanner over /proc with
// real processes, and the app itself on a private session bus.
#include "agents/AgentEventInbox.h"
#include "agents/AgentHookInstaller.h"
#include "agents/AgentProcessScanner.h"
#include "agents/ProcessTable.h"
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- the hook script ---------------------------------------------------------

class HookScriptTest : public ::testing::Test
{
protected:
    // The installer writes its script into the temporary home; the test expects installScript to
    // report nothing back, so the script is in place before any test runs it.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(installer.installScript());
    }

    // Lists only the visible files of the inbox, sorted by name, which are the files a reader
    // would pick up.
    QStringList visible() const { return QDir(installer.inboxFolder()).entryList(QDir::Files, QDir::Name); }
    // Also lists hidden files, so a temporary file that was never renamed shows up here but not in
    // visible().
    QStringList all() const { return QDir(installer.inboxFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Runs the script as Claude Code does: its command line through sh, the
    // payload on standard input.
    void runAsClaude(const QString &event, const QByteArray &payload)
    {
        QProcess sh;
        // The command comes from the installer for AgentKind::claude and is run through sh -c, so
        // the shell's quoting of that command line is tested too.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), installer.command(AgentKind::claude, event)});
        ASSERT_TRUE(sh.waitForStarted());
        sh.write(payload);
        // Closing the write channel gives the script end of file, so a script that reads standard
        // input to the end can finish.
        sh.closeWriteChannel();
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(sh.exitCode(), 0);
    }

    QByteArray takeOnlyEvent()
    {
        // Each call expects exactly one new event, so callers must run one hook and then take its
        // file before running the next.
        const QStringList files = visible();
        EXPECT_EQ(files.size(), 1) << files.join(u' ').toStdString();
        EXPECT_EQ(all(), files) << "no temporary file is left behind";
        if (files.isEmpty())
            return {};
        // The name must be event. followed by six letters or digits and .json; any other name,
        // such as a temporary one left as it was, fails here.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^event\\.[A-Za-z0-9]{6}\\.json$")).match(files.first()).hasMatch())
            << files.first().toStdString();
        const QString path = installer.inboxFolder() + u'/' + files.first();
        const QByteArray content = readAll(path);
        // Removing the file keeps the inbox empty for the next call, which again expects exactly
        // one file.
        QFile::remove(path);
        return content;
    }

    QTemporaryDir m_home;
    // m_home is declared before installer, so the temporary home exists when the installer is
    // built from its path; swapping the two members would pass an invalid path.
    AgentHookInstaller installer {m_home.path(), Paths(m_home.filePath(QStringLiteral("data/com.morrowfen.halvioapp")))};
};

TEST_F(HookScriptTest, WritesOneWholeEnvelopeForEachWayOfBeingCalled)
{
    // The percent sign, the escaped backslash and the non-ASCII letter check that the payload is
    // copied byte for byte, not run through a format string or escape handling.
    const QByteArray claudePayload = R"({"session_id":"abc","cwd":"/home/me/p 1","tool_name":"Bash","note":"100% \\n done ü"})";
    // The trailing newline is sent but not expected in the envelope below, so the script drops one
    // final newline from standard input.
    runAsClaude(QStringLiteral("PreToolUse"), claudePayload + "\n");
    const QByteArray claude = takeOnlyEvent();
    EXPECT_EQ(claude, R"({"agent":"claude","event":"PreToolUse","payload":)" + claudePayload + "}");
    // The written envelope must also parse back into an event, with tool_name becoming toolName.
    const std::optional<AgentEvent> event = AgentEventInbox::parse(claude, QDateTime::currentDateTime());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->toolName, QStringLiteral("Bash"));

    // Codex: the program itself with the payload as a third argument.
    const QByteArray codexPayload = R"({"type":"agent-turn-complete","thread-id":"t1","last-assistant-message":"done"})";
    QProcess codex;
    // The payload is passed as one argument, with no standard input written or closed.
    codex.start(installer.scriptPath(), {QStringLiteral("codex"), QStringLiteral("notify"), QString::fromUtf8(codexPayload)});
    ASSERT_TRUE(codex.waitForFinished(10000));
    EXPECT_EQ(codex.exitCode(), 0);
    EXPECT_EQ(takeOnlyEvent(), R"({"agent":"codex","event":"notify","payload":)" + codexPayload + "}");

    // No argument and standard input closed empty: the payload is {}.
    QProcess closed;
    closed.start(installer.scriptPath(), {QStringLiteral("claude"), QStringLiteral("Stop")});
    // With standard input closed at once and empty, the script must still write an envelope, with
    // {} as the payload.
    closed.closeWriteChannel();
    ASSERT_TRUE(closed.waitForFinished(10000));
    EXPECT_EQ(takeOnlyEvent(), QByteArray(R"({"agent":"claude","event":"Stop","payload":{}})"));

    // No argument and a terminal on standard input: not read, payload {}.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    QProcess terminal;
    terminal.setStandardInputFile(QString::fromLocal8Bit(ptsname(master)));
    terminal.start(installer.scriptPath(), {QStringLiteral("claude"), QStringLiteral("SessionStart")});
    // The master stays open while the script runs, so a read from the terminal would block rather
    // than end; finishing within 10 s shows the script never read it.
    const bool finished = terminal.waitForFinished(10000);
    ::close(master);
    ASSERT_TRUE(finished) << "the script waited for the terminal";
    EXPECT_EQ(takeOnlyEvent(), QByteArray(R"({"agent":"claude","event":"SessionStart","payload":{}})"));

    // The inbox folder is made again when it is gone; failures never show.
    ASSERT_TRUE(QDir(installer.inboxFolder()).removeRecursively());
    // The exit code must still be 0 after the inbox folder was removed, and a file must appear in
    // the recreated folder.
    runAsClaude(QStringLiteral("Stop"), "{}");
    EXPECT_EQ(visible().size(), 1);
}

TEST_F(HookScriptTest, AHundredRunsAtOnceGiveAHundredWholeEvents)
{
    SystemClock clock;
    EventLoopScheduler scheduler;
    // A real inbox reads the same folder the script writes to, so files it reads while they are
    // still being written would show up as broken events.
    AgentEventInbox inbox(installer.inboxFolder(), clock, scheduler);
    QSet<QString> sessions;
    int batches = 0;
    inbox.onEvents = [&](const QList<AgentEvent> &events) {
        ++batches;
        // Events without a session id all fall into one empty string, so reaching 100 below needs
        // every run's own thread id t0 to t99 to arrive intact.
        for (const AgentEvent &event : events)
            sessions.insert(event.sessionID.value_or(QString()));
    };
    // onEvents is set before start so that no batch is delivered to an empty handler.
    inbox.start();

    // A large payload makes a partial read likely if a visible file could be
    // incomplete.
    const QString filler(20000, u'x');
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 100; ++i) {
        auto run = std::make_unique<QProcess>();
        // All hundred processes are started before any is waited for, so their writes into the
        // inbox overlap.
        run->start(installer.scriptPath(),
            {QStringLiteral("codex"), QStringLiteral("notify"),
                QStringLiteral(R"({"thread-id":"t%1","filler":"%2"})").arg(i).arg(filler)});
        runs.push_back(std::move(run));
    }
    for (auto &run : runs) {
        ASSERT_TRUE(run->waitForFinished(30000));
        EXPECT_EQ(run->exitCode(), 0);
    }
    // The set counts distinct sessions, so an event read twice doesn't count twice, and a lost or
    // unreadable event keeps the count below 100.
    ASSERT_TRUE(waitUntil([&] { return sessions.size() == 100; }, 10000))
        << sessions.size() << " events arrived in " << batches << " batches";
    // After reading, the inbox leaves no files behind, neither events nor hidden temporaries.
    EXPECT_TRUE(waitUntil([&] { return all().isEmpty(); }, 5000));
}

// --- the scanner over /proc ------------------------------------------------

TEST(ProcessScanner, SeesAnAgentNamedProcessAndItsBusyChild)
{
    QTemporaryDir workDir;
    // AGENT_CHILD is a helper program; it is given the process name to show and, with burn, does
    // the busy work the comment further down describes.
    const auto start = [&](const char *name, bool burn) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(workDir.path());
        QStringList arguments {QString::fromLatin1(name)};
        if (burn)
            arguments << QStringLiteral("burn");
        process->start(QStringLiteral(AGENT_CHILD), arguments);
        // Waiting for the first output lets the helper get running before the process table is
        // read.
        EXPECT_TRUE(process->waitForReadyRead(10000));
        return process;
    };
    auto agent = start("claude-cli", true);
    auto other = start("Claude", false);
    // processId is narrowed to qint32 to compare with the table's pid fields.
    const qint32 agentPid = qint32(agent->processId());
    const qint32 otherPid = qint32(other->processId());

    SystemProcessTable table;
    bool listed = false;
    for (const ProcessTable::Entry &entry : table.snapshot()) {
        if (entry.pid == agentPid) {
            listed = true;
            EXPECT_EQ(entry.name, QStringLiteral("claude-cli"));
            // The helper is started directly by QProcess, so its parent is this test process.
            EXPECT_EQ(entry.parentPID, qint32(getpid()));
        }
    }
    EXPECT_TRUE(listed);
    // The working directory is compared with the canonical path, since the one read for a process
    // has its symlinks resolved while QTemporaryDir's path may not.
    EXPECT_EQ(table.workingDirectory(agentPid), QDir(workDir.path()).canonicalPath());
    // The name checked above is the first argument, while arguments() reports the whole command
    // line, starting with the helper's own path.
    EXPECT_EQ(table.arguments(agentPid),
        QStringList({QStringLiteral(AGENT_CHILD), QStringLiteral("claude-cli"), QStringLiteral("burn")}));
    // A pid of 999999999 is above any pid Linux hands out, so every lookup must give its empty
    // answer: no directory, no arguments and a CPU time of 0.
    EXPECT_EQ(table.workingDirectory(999999999), std::nullopt);
    EXPECT_TRUE(table.arguments(999999999).isEmpty());
    EXPECT_EQ(table.cpuTime(999999999), 0u);

    SystemClock clock;
    // The scanner owns its own process table and reads time from a real clock, which its CPU
    // percentages are measured against.
    AgentProcessScanner scanner(std::make_unique<SystemProcessTable>(), clock);
    // Returns the scanned process with the given pid, or nullopt if the scan left it out.
    const auto reading = [](const QList<AgentProcess> &found, qint32 pid) -> std::optional<AgentProcess> {
        for (const AgentProcess &process : found) {
            if (process.pid == pid)
                return process;
        }
        return std::nullopt;
    };
    const QList<AgentProcess> first = scanner.scan();
    ASSERT_TRUE(reading(first, agentPid));
    EXPECT_EQ(reading(first, agentPid)->cpuPercent, 0.0) << "the first scan has nothing to compare with";
    EXPECT_EQ(reading(first, agentPid)->kind, AgentKind::claude);
    // "Claude" starts with a capital letter, so it is not matched; "claude-cli" is, and gets
    // AgentKind::claude.
    EXPECT_FALSE(reading(first, otherPid)) << "the prefix test is case-sensitive";

    // The agent itself sleeps: whatever it shows is its grandchild's burn. On
    // a loaded machine a single interval may be short; try for a while.
    double best = 0.0;
    QDeadlineTimer deadline(15000);
    // Scans every 500 ms and keeps the highest reading, stopping once it reaches 20 percent or
    // after 15 s, whichever comes first.
    while (best < 20.0 && !deadline.hasExpired()) {
        QThread::msleep(500);
        const std::optional<AgentProcess> found = reading(scanner.scan(), agentPid);
        ASSERT_TRUE(found);
        best = std::max(best, found->cpuPercent);
    }
    EXPECT_GE(best, 20.0);
    // The upper bound is loose; it catches a figure that is wildly off rather than a precise
    // value.
    EXPECT_LE(best, 250.0);

    for (QProcess *process : {agent.get(), other.get()}) {
        // Both helpers are killed and reaped even if assertions above failed without aborting.
        process->kill();
        process->waitForFinished();
    }
}

// --- the app ---------------------------------------------------------------

using CliResult = AppSandbox::Result;

class AgentsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
    }

    CliResult cli(const QStringList &arguments) { return m_sandbox.cli(arguments); }
    // Reads the app's state and keeps only its agents object; a missing key gives an empty object.
    QJsonObject agents() { return m_sandbox.state().value(QStringLiteral("agents")).toObject(); }

    // Runs a hook exactly as Claude Code would: the command line from its
    // settings file through sh, with the payload on standard input.
    void hook(const QString &event, const QByteArray &payload)
    {
        const QJsonObject settings
            = QJsonDocument::fromJson(readAll(m_sandbox.homePath(QStringLiteral(".claude/settings.json")))).object();
        // Takes the last entry for the event and the first hook inside it, the place the test
        // expects the installed command to be.
        const QString command = settings.value(QStringLiteral("hooks"))
                                    .toObject()
                                    .value(event)
                                    .toArray()
                                    .last()
                                    .toObject()
                                    .value(QStringLiteral("hooks"))
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value(QStringLiteral("command"))
                                    .toString();
        // Checks that the command found is the installed hook, not some other command already in
        // the settings file.
        ASSERT_TRUE(command.contains(QStringLiteral("halvio-agent-hook"))) << qPrintable(command);
        // The payload is given to run as standard input, as a hook receives it.
        EXPECT_EQ(m_sandbox.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, payload).exitCode, 0);
    }

    AppSandbox m_sandbox;
};

TEST_F(AgentsEndToEnd, HooksCommandLineReportsTheInstallersErrors)
{
    CliResult result = cli({QStringLiteral("hooks"), QStringLiteral("status")});
    EXPECT_EQ(result.exitCode, 0);
    // A fresh home has neither hook installed, and status still exits with 0.
    EXPECT_EQ(result.out, QStringLiteral("claude: not installed\ncodex: not installed\n"));

    QDir().mkpath(m_sandbox.homePath(QStringLiteral(".claude")));
    QFile broken(m_sandbox.homePath(QStringLiteral(".claude/settings.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file holds a JSON array instead of an object; installing must refuse it with exit code 3
    // and leave it as it is.
    broken.write("[]");
    broken.close();
    result = cli({QStringLiteral("hooks"), QStringLiteral("install"), QStringLiteral("claude")});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, QStringLiteral("halvio: ~/.claude/settings.json isn't valid JSON, so it was left untouched.\n"));

    // A broken claude settings file does not stop codex from being installed, and status then
    // reports each agent on its own.
    ASSERT_EQ(cli({QStringLiteral("hooks"), QStringLiteral("install"), QStringLiteral("codex")}).exitCode, 0);
    result = cli({QStringLiteral("hooks"), QStringLiteral("status")});
    EXPECT_EQ(result.out, QStringLiteral("claude: not installed\ncodex: installed\n"));
    EXPECT_EQ(cli({QStringLiteral("hooks"), QStringLiteral("remove"), QStringLiteral("codex")}).exitCode, 0);
    EXPECT_EQ(cli({QStringLiteral("hooks"), QStringLiteral("status")}).out,
        QStringLiteral("claude: not installed\ncodex: not installed\n"));

    // An unknown agent name and a missing subcommand are both usage errors, exit code 2.
    EXPECT_EQ(cli({QStringLiteral("hooks"), QStringLiteral("install"), QStringLiteral("gemini")}).exitCode, 2);
    EXPECT_EQ(cli({QStringLiteral("hooks")}).exitCode, 2);
}

TEST_F(AgentsEndToEnd, AClaudeSessionWorksThenFinishesInTheRunningApp)
{
    const CliResult installed = cli({QStringLiteral("hooks"), QStringLiteral("install"), QStringLiteral("claude")});
    ASSERT_EQ(installed.exitCode, 0) << qPrintable(installed.err);

    // The hooks are installed before launch, so the app sees them already in place when it starts.
    ASSERT_TRUE(m_sandbox.launch()) << "the app never answered";
    EXPECT_TRUE(agents().value(QStringLiteral("hooksInstalled")).toObject().value(QStringLiteral("claude")).toBool());

    // Both hooks share the same session_id and cwd, so they update one session; its project is the
    // last part of cwd, halvio-demo.
    const QByteArray base = R"("session_id":"e2e","cwd":"/home/me/src/halvio-demo")";
    hook(QStringLiteral("UserPromptSubmit"), "{" + base + R"(,"prompt":"fix it"})");
    hook(QStringLiteral("PreToolUse"), "{" + base + R"(,"tool_name":"Bash","tool_input":{"command":"ls"}})");
    QJsonObject session;
    // Waits for detail to be Bash, meaning the PreToolUse hook was applied after UserPromptSubmit;
    // the session id comes out as the kind, a colon and the session_id, claude:e2e.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonArray sessions = agents().value(QStringLiteral("sessions")).toArray();
            session = sessions.isEmpty() ? QJsonObject() : sessions.first().toObject();
            return session.value(QStringLiteral("detail")).toString() == u"Bash";
        },
        10000))
        << QJsonDocument(session).toJson().constData();
    EXPECT_EQ(session.value(QStringLiteral("id")).toString(), QStringLiteral("claude:e2e"));
    EXPECT_EQ(session.value(QStringLiteral("state")).toString(), QStringLiteral("working"));
    EXPECT_EQ(session.value(QStringLiteral("project")).toString(), QStringLiteral("halvio-demo"));
    EXPECT_EQ(session.value(QStringLiteral("source")).toString(), QStringLiteral("hooks"));
    EXPECT_TRUE(agents().value(QStringLiteral("isAnyWorking")).toBool());

    hook(QStringLiteral("Stop"), "{" + base + "}");
    // The timer starts once the Stop hook has returned, so the time measured is no longer than the
    // time since the app could have seen the event.
    QElapsedTimer sinceStop;
    sinceStop.start();
    QJsonObject finished;
    ASSERT_TRUE(waitUntil(
        [&] {
            finished = agents().value(QStringLiteral("justFinished")).toObject();
            return !finished.isEmpty();
        },
        10000));
    EXPECT_EQ(finished.value(QStringLiteral("id")).toString(), QStringLiteral("claude:e2e"));
    EXPECT_EQ(finished.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    EXPECT_FALSE(agents().value(QStringLiteral("isAnyWorking")).toBool());

    ASSERT_TRUE(waitUntil([&] { return agents().value(QStringLiteral("justFinished")).isNull(); }, 10000));
    // The lower bound is 4000 rather than 5000 ms, leaving room for the time between the hook
    // returning and the app reading the event.
    EXPECT_GE(sinceStop.elapsed(), 4000) << "justFinished shows for 5 seconds";
    // The app removes each event file it has read, so the inbox folder under the sandbox home ends
    // empty.
    EXPECT_TRUE(QDir(m_sandbox.homePath(QStringLiteral(".local/share/com.morrowfen.halvioapp/AgentEvents"))).isEmpty());
}

} // namespace
