// Agent events, the inbox, the process scanner and the agent monitor, on
// the manual clock and scheduler with a scripted process table.
#include "agents/AgentEventInbox.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentProcessScanner.h"
#include "agents/ProcessTable.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/CountdownText.h"
#include "base/Defaults.h"
#include "support/FakeFeedback.h"
#include "support/FakeProcessTable.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace {

// Fractional seconds round up (0.2 gives 0:01, 59.2 gives 1:00) and negatives show as 0:00. The
// hours field appears once the rounded value reaches 3600, so 3599.5 rounds to 3600 and prints
// 1:00:00, not 60:00. Hours never wrap at a day: 90061 s is 25 h 1 min 1 s, printed 25:01:01.
TEST(CountdownText, RoundsUpAndSwitchesToHoursAtOneHour)
{
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"},
        {-3, "0:00"},
        {0.2, "0:01"},
        {59.2, "1:00"},
        {61, "1:01"},
        {599, "9:59"},
        {3599, "59:59"},
        {3599.5, "1:00:00"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {90061, "25:01:01"},
    };
    for (const auto &c : cases) {
        // Labels any failure inside the loop with the input seconds, so the failing row can be
        // told apart.
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(countdownText(c.seconds), QString::fromLatin1(c.text));
    }
}

// --- parse ---------------------------------------------------------------

TEST(AgentEventParse, FollowsTheEnvelopeAndPayloadRules)
{
    // Each valid event must carry this date back unchanged, which shows that parse stamps events
    // with the date it is given and does not read one from the JSON.
    const QDateTime date(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const std::optional<QString> none;
    // Builds an engaged optional from a literal, so the table can set expected fields next to the
    // empty optional none.
    const auto s = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // Envelope rows: agent is a string spelled exactly "claude" or "codex", event is a string, the
    // top level is an object, and the bytes parse. Any breach gives no event. Payload rows: only
    // string values count, session_id falls back to thread-id, message wins over
    // last-assistant-message, and a payload that is not an object leaves every optional field
    // empty while the event stays valid.
    const struct {
        const char *name;
        const char *json;
        bool valid;
        AgentKind agent;
        const char *event;
        std::optional<QString> sessionID, cwd, toolName, message;
    } cases[] = {
        {"claude with every field",
            R"({"agent":"claude","event":"PreToolUse","payload":{"session_id":"s1","cwd":"/p/app","tool_name":"Bash","message":"m"}})",
            true, AgentKind::claude, "PreToolUse", s("s1"), s("/p/app"), s("Bash"), s("m")},
        {"codex keys",
            R"({"agent":"codex","event":"notify","payload":{"thread-id":"t1","cwd":"/p","last-assistant-message":"done"}})", true,
            AgentKind::codex, "notify", s("t1"), s("/p"), none, s("done")},
        {"session_id not a string falls back to thread-id",
            R"({"agent":"codex","event":"notify","payload":{"session_id":7,"thread-id":"t2"}})", true, AgentKind::codex, "notify",
            s("t2"), none, none, none},
        {"message wins over last-assistant-message",
            R"({"agent":"claude","event":"Notification","payload":{"message":"a","last-assistant-message":"b"}})", true,
            AgentKind::claude, "Notification", none, none, none, s("a")},
        {"non-string values count as absent",
            R"({"agent":"claude","event":"Stop","payload":{"session_id":null,"cwd":3,"tool_name":{},"message":[]}})", true,
            AgentKind::claude, "Stop", none, none, none, none},
        {"payload an array", R"({"agent":"claude","event":"Stop","payload":[{"session_id":"x"}]})", true, AgentKind::claude,
            "Stop", none, none, none, none},
        {"payload a string", R"({"agent":"claude","event":"Stop","payload":"{}"})", true, AgentKind::claude, "Stop", none, none,
            none, none},
        {"payload missing", R"({"agent":"codex","event":"notify"})", true, AgentKind::codex, "notify", none, none, none, none},
        {"other agent", R"({"agent":"gemini","event":"Stop","payload":{}})", false, {}, "", none, none, none, none},
        {"agent in capitals", R"({"agent":"Claude","event":"Stop","payload":{}})", false, {}, "", none, none, none, none},
        {"agent not a string", R"({"agent":1,"event":"Stop","payload":{}})", false, {}, "", none, none, none, none},
        {"missing event", R"({"agent":"claude","payload":{}})", false, {}, "", none, none, none, none},
        {"event not a string", R"({"agent":"claude","event":5,"payload":{}})", false, {}, "", none, none, none, none},
        {"top level an array", R"([{"agent":"claude","event":"Stop"}])", false, {}, "", none, none, none, none},
        {"invalid payload json", R"({"agent":"claude","event":"Stop","payload":{oops}})", false, {}, "", none, none, none, none},
        {"truncated file", R"({"agent":"claude","event":"St)", false, {}, "", none, none, none, none},
        {"empty file", "", false, {}, "", none, none, none, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentEvent> event = AgentEventInbox::parse(QByteArray(c.json), date);
        // ASSERT stops the case loop when validity is wrong. Rows expected to be invalid are
        // checked only for having no event; their other columns are skipped by the continue below.
        ASSERT_EQ(event.has_value(), c.valid);
        if (!event)
            continue;
        EXPECT_EQ(event->agent, c.agent);
        EXPECT_EQ(event->name, QString::fromUtf8(c.event));
        EXPECT_EQ(event->sessionID, c.sessionID);
        EXPECT_EQ(event->cwd, c.cwd);
        EXPECT_EQ(event->toolName, c.toolName);
        EXPECT_EQ(event->message, c.message);
        EXPECT_EQ(event->date, date);
    }
}

// --- inbox ---------------------------------------------------------------

class InboxTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary directory. The inbox uses the AgentEvents folder inside it,
    // and each batch it hands over is appended in order, so tests count callbacks with
    // batches.size().
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        inbox.onEvents = [this](const QList<AgentEvent> &events) { batches.append(events); };
    }

    QString path(const QString &name) const { return folder + u'/' + name; }

    // The ASSERT here returns only from this helper on failure. The file is closed, and so
    // flushed, when the QFile leaves scope at the end of the helper.
    void write(const QString &name, const QByteArray &contents)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // An event file born strictly after the previous one: file times are
    // taken from a coarse clock, so wait (at most a second) for it to move.
    void writeLater(const QString &name, const QByteArray &contents)
    {
        // Creation times come from the kernel's coarse clock: write again
        // until the file is born strictly after the previous one.
        const qint64 previous = m_lastBirth;
        // Writes and reads back the birth time in milliseconds. It keeps the file once that time
        // is later than the previous file's, or gives up after 2 s so a stuck clock cannot hang
        // the test.
        QDeadlineTimer deadline(2000);
        for (;;) {
            write(name, contents);
            m_lastBirth = QFileInfo(path(name)).birthTime().toMSecsSinceEpoch();
            if (m_lastBirth > previous || deadline.hasExpired())
                break;
            // Deletes the file so the next write makes a new file with a new birth time.
            QFile::remove(path(name));
        }
    }

    // Declaration order is construction order: the folder is built from m_dir, the scheduler from
    // the clock, and the inbox from all three, so these members must stay in this order.
    QTemporaryDir m_dir;
    QString folder = m_dir.filePath(QStringLiteral("AgentEvents"));
    ManualClock clock;
    ManualScheduler scheduler {clock};
    AgentEventInbox inbox {folder, clock, scheduler};
    QList<QList<AgentEvent>> batches;
    // Starting at 0 lets the first writeLater accept any real birth time.
    qint64 m_lastBirth = 0;
};

// Builds a minimal claude event file. The names are inserted with arg and are not escaped, so
// callers pass plain text.
QByteArray envelope(const char *event, const char *session)
{
    return QStringLiteral(R"({"agent":"claude","event":"%1","payload":{"session_id":"%2"}})")
        .arg(QString::fromLatin1(event), QString::fromLatin1(session))
        .toUtf8();
}

TEST_F(InboxTest, OnePassHandsOverOneBatchOldestFirstAndLeavesOtherFilesAlone)
{
    inbox.start();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(batches.isEmpty()) << "an empty inbox produces no callback";
    // The order check below depends on creation times, so the test stops here with a clear message
    // if the file system has none.
    ASSERT_TRUE(QFileInfo(folder).birthTime().isValid()) << "the file system reports no creation times";

    // The names run in reverse alphabetical order while the birth times rise. The batch order
    // first, second, third therefore shows the inbox sorts by creation time, not by name.
    writeLater(QStringLiteral("event.ccc.json"), envelope("UserPromptSubmit", "first"));
    writeLater(QStringLiteral("event.bbb.json"), envelope("PreToolUse", "second"));
    writeLater(QStringLiteral("event.aaa.json"), envelope("Stop", "third"));
    write(QStringLiteral("event.bad.json"), QByteArray(R"({"agent":"gemini","event":"Stop","payload":{}})"));
    write(QStringLiteral("notes.txt"), "keep me");
    write(QStringLiteral(".event.Ab3xQ9"), R"({"agent":"claude","ev)");
    write(QStringLiteral("event.x.JSON"), envelope("Stop", "capital"));

    inbox.drain();
    // One drain gives exactly one callback that holds every valid event.
    ASSERT_EQ(batches.size(), 1);
    QStringList order;
    for (const AgentEvent &event : batches.first())
        order.append(*event.sessionID);
    EXPECT_EQ(order, QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    // Hidden files are listed too, so the dot-prefixed partial file is shown to survive.
    // event.bad.json is gone even though it gave no event. event.x.JSON stays, so the extension
    // match is case-sensitive, and notes.txt is never touched.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({QStringLiteral(".event.Ab3xQ9"), QStringLiteral("event.x.JSON"), QStringLiteral("notes.txt")}));

    inbox.drain();
    // A second drain that finds only files it leaves alone must not call back with an empty batch.
    EXPECT_EQ(batches.size(), 1) << "a pass over what is left produces nothing";
}

TEST_F(InboxTest, TheWatchDeliversWithoutThePoll)
{
    inbox.start();
    write(QStringLiteral("event.w1.json"), envelope("Stop", "watched"));
    // The scheduler is never advanced here, so only the folder watch reacting to the real file
    // system can deliver this file.
    ASSERT_TRUE(waitUntil([&] { return !batches.isEmpty(); }, 5000)) << "the folder watch never fired";
    EXPECT_EQ(*batches.first().first().sessionID, QStringLiteral("watched"));
    // A file is deleted once it has been delivered.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("event.w1.json"))));
}

TEST_F(InboxTest, ThePollFindsAFolderThatWasRemovedAndMadeAgain)
{
    inbox.start();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The poll runs while the folder is missing, and it must give no batch.
    scheduler.advance(AgentEventInbox::pollInterval);
    EXPECT_TRUE(batches.isEmpty());

    ASSERT_TRUE(QDir().mkpath(folder));
    write(QStringLiteral("event.p1.json"), envelope("Stop", "polled"));
    // After the folder is made again, this poll is what finds p1.
    scheduler.advance(AgentEventInbox::pollInterval);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(*batches.first().first().sessionID, QStringLiteral("polled"));

    // And the folder is watched again after that.
    write(QStringLiteral("event.p2.json"), envelope("Stop", "watched again"));
    // No scheduler advance happens before this wait, so the poll that found the recreated folder
    // must also have watched it again.
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 2; }, 5000));
}

// --- process table and scanner ---------------------------------------------

TEST(ProcessTable, ChildrenAndDescendants)
{
    // Entries are (pid, parent pid, name). They form a tree: 10 has children 11 and 13, and 11 has
    // child 12.
    const QList<ProcessTable::Entry> entries
        = {{1, 0, QStringLiteral("init")}, {10, 1, QStringLiteral("claude")}, {11, 10, QStringLiteral("bash")},
            {12, 11, QStringLiteral("cc1")}, {13, 10, QStringLiteral("node")}, {20, 1, QStringLiteral("sshd")}};
    const ProcessTable::ChildrenMap map = ProcessTable::childrenMap(entries);
    // Children keep the order of the entry list, so they are compared without sorting.
    EXPECT_EQ(map.value(10), QList<qint32>({11, 13}));
    QList<qint32> below = ProcessTable::descendants(10, map);
    // Descendants are sorted before the comparison, so their order is not checked. A leaf (12) and
    // an unknown pid (99) both give an empty list.
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, QList<qint32>({11, 12, 13}));
    EXPECT_TRUE(ProcessTable::descendants(12, map).isEmpty());
    EXPECT_TRUE(ProcessTable::descendants(99, map).isEmpty());
}

// Records follow the stat layout: pid, name in parentheses, state, parent, and so on. Ticks are
// utime plus stime, the 14th and 15th fields. In the first record they are 6 + 2 = 8; the later 19
// and 9 are not counted. For "tmux: (x) y" the parent is still 1, so fields are counted after the
// name's final parenthesis. A negative parent, an overflowing parent, no fields, or no opening
// parenthesis give no entry. A record too short for the tick fields gives 0 ticks.
TEST(ProcessTable, StatRecordsAreReadWithinTheirLength)
{
    // Each record is followed in memory by bytes that are not part of it
    // ("987"): a reader that runs past the record's end picks them up.
    const struct {
        const char *record;
        std::optional<qint32> parent;
        quint64 ticks;
    } cases[] = {
        {"4211 (bash) S 4205 4211 4211 34817 4390 4194304 3512 21873 0 3 6 2 19 9 20 0 1 0 11412\n", 4205, 8},
        {"977 (tmux: (x) y) S 1 977 977 0 -1 4194368 2310 0 0 0 120 88 0\n", 1, 208},
        {"12 (sh) S 34", 34, 0},
        {"12 (sh) S 1 2 3 4 5 6 7 8 9 10 11 12", 1, 23},
        {"12 (sh) S -1 2", std::nullopt, 0},
        {"12 (sh) S 99999999999999999999999 2", std::nullopt, 0},
        {"12 (sh)", std::nullopt, 0},
        {"12 sh) S 1", std::nullopt, 0},
        {"12 (sh) S ", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        // The trailing "987" sits past length. A reader that overran would turn "12 (sh) S 34"
        // into parent 34987, so the expected 34 proves the bound is kept.
        const QByteArray memory = QByteArray(c.record) + "987";
        const qsizetype length = memory.size() - 3;
        // The same pid 12 is passed for every record; only the parent and the ticks are compared
        // here.
        const std::optional<ProcessTable::Entry> entry = SystemProcessTable::entryFromStat(12, memory.constData(), length);
        EXPECT_EQ(entry ? std::optional<qint32>(entry->parentPID) : std::nullopt, c.parent);
        EXPECT_EQ(SystemProcessTable::cpuTicksFromStat(memory.constData(), length), c.ticks);
    }
    // A length of 12 covers "7 (a b) R 3 " exactly, and the name keeps its inner space.
    EXPECT_EQ(SystemProcessTable::entryFromStat(7, "7 (a b) R 3 ", 12)->name, QStringLiteral("a b"));
    // The explicit size of 21 keeps the embedded NULs and the final NUL. Arguments split at each
    // NUL, and the final terminator adds no empty argument.
    EXPECT_EQ(SystemProcessTable::argumentsFromCmdline(QByteArray("node\0cli.js\0--resume\0", 21)),
        (QStringList {QStringLiteral("node"), QStringLiteral("cli.js"), QStringLiteral("--resume")}));
}

TEST(AgentProcessScanner, CandidatesGroupsAndPercentages)
{
    // Candidates are the processes whose names look like an agent's: claude-cli (100),
    // codex-x86_64-un (300) and codex (301). "Claude" (200), in capitals, is not one, and the
    // results come out in pid order.
    ManualClock clock;
    auto processes = std::make_shared<FakeProcesses>();
    processes->add(1, 0, "init");
    processes->add(100, 1, "claude-cli", "/home/me/src/app");
    processes->add(101, 100, "bash");
    processes->add(102, 101, "cargo");
    processes->add(200, 1, "Claude");
    processes->add(300, 1, "codex-x86_64-un");
    processes->add(301, 300, "codex");
    AgentProcessScanner scanner(std::make_unique<FakeProcessTable>(processes), clock);

    processes->use(100, 10); // history before the first scan counts for nothing
    QList<AgentProcess> found = scanner.scan();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], (AgentProcess {100, AgentKind::claude, QStringLiteral("/home/me/src/app"), 0.0}));
    EXPECT_EQ(found[1].pid, 300);
    EXPECT_EQ(found[1].kind, AgentKind::codex);
    EXPECT_EQ(found[2].pid, 301) << "a child named like an agent is a candidate of its own";
    EXPECT_EQ(found[2].workingDirectory, std::nullopt);

    // 2.5 s of CPU in the group over 5 s is 50 %, most of it a grandchild's.
    processes->use(100, 0.5);
    // Groups are a candidate plus all its descendants. Group 100 holds 0.5 + 2.0 = 2.5 s, and 2.5
    // / 5 = 50 %. Group 300 holds only its child 301's 1.0 s, giving 20 %, and 301 alone also
    // gives 20 %. The 4.0 s of pid 200 falls in no group.
    processes->use(102, 2.0);
    processes->use(200, 4.0);
    processes->use(301, 1.0);
    // The manual clock sets the interval the CPU time is divided by; here it is 5 s.
    clock.advance(5);
    found = scanner.scan();
    EXPECT_DOUBLE_EQ(found[0].cpuPercent, 50.0);
    EXPECT_DOUBLE_EQ(found[1].cpuPercent, 20.0) << "the parent's group holds its agent-named child";
    EXPECT_DOUBLE_EQ(found[2].cpuPercent, 20.0);

    // A child started between two scans adds nothing for its first interval.
    processes->add(103, 100, "rustc");
    // Pid 103 has no earlier sample, so its 3.0 s becomes its starting point. Group 100 counts
    // only 0.25 / 5 = 5 %.
    processes->use(103, 3.0);
    processes->use(100, 0.25);
    clock.advance(5);
    EXPECT_DOUBLE_EQ(scanner.scan()[0].cpuPercent, 5.0);

    // A member whose record cannot be read any more counts 0, and one that
    // ended is gone from the group: the difference never goes below zero.
    {
        // FakeProcesses guards its cpu map with this mutex, so the lock is taken before the map is
        // edited directly.
        std::lock_guard lock(processes->mutex);
        processes->cpu.remove(102);
    }
    processes->end(103);
    clock.advance(5);
    // Pid 100 itself used nothing new, so the group total is 0 and the percentage is exactly 0.0,
    // not negative.
    EXPECT_DOUBLE_EQ(scanner.scan()[0].cpuPercent, 0.0);
}

// --- monitor ----------------------------------------------------------------

class MonitorTest : public ::testing::Test
{
protected:
    MonitorTest()
    {
        // The agents' configuration files are looked for in HOME.
        qputenv("HOME", m_home.path().toLocal8Bit());
        // Each process table the monitor makes reads the shared processes, so edits made in a test
        // reach later scans.
        m_services.makeProcessTable = [this] { return std::make_unique<FakeProcessTable>(processes); };
        monitor = std::make_unique<AgentMonitor>(&settings, m_services);
        // scans counts finished scans, and the helpers below wait on it.
        QObject::connect(monitor.get(), &AgentMonitor::scanFinished, [this] { ++scans; });
    }

    // Turns seconds after the fixture's start into dates, so expected times can be written as
    // plain numbers.
    QDateTime at(double seconds) const { return m_start.addMSecs(qint64(seconds * 1000)); }

    AgentEvent event(const char *name, double seconds, const char *session = "s1", const char *tool = nullptr,
        AgentKind agent = AgentKind::claude)
    {
        AgentEvent e;
        e.agent = agent;
        e.name = QString::fromLatin1(name);
        if (session)
            e.sessionID = QString::fromLatin1(session);
        if (tool)
            e.toolName = QString::fromLatin1(tool);
        e.date = at(seconds);
        return e;
    }

    void startAndScan()
    {
        monitor->start();
        // start runs a first scan; waiting for it makes later checks see settled scan state.
        ASSERT_TRUE(waitUntil([&] { return scans == 1; }));
    }

    // Moves time on by one scan period and waits for that scan's result.
    void nextScan()
    {
        // The target is taken before the advance, and >= allows for extra scans finishing in the
        // meantime.
        const int expected = scans + 1;
        scheduler.advance(AgentMonitor::scanInterval);
        ASSERT_TRUE(waitUntil([&] { return scans >= expected; }));
    }

    const AgentSession *find(const QString &id) const
    {
        // The pointer returned points into m_sessionsCache, which is refilled on every call. It
        // therefore stays valid only until the next find.
        for (const AgentSession &session : m_sessionsCache = monitor->sessions()) {
            if (session.id == id)
                return &session;
        }
        return nullptr;
    }

    QStringList ids() const
    {
        QStringList list;
        for (const AgentSession &session : monitor->sessions())
            list.append(session.id);
        return list;
    }

    QTemporaryDir m_home;
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    AppServices m_services {defaults, clock, scheduler, feedback, Paths(m_home.filePath(QStringLiteral(".local/share/halvio")))};
    // Reads the clock when the fixture is built, so at(0) is the time at the start of the test;
    // clock is declared above, so it exists first.
    QDateTime m_start = clock.now();
    std::unique_ptr<AgentMonitor> monitor;
    int scans = 0;
    mutable QList<AgentSession> m_sessionsCache;
};

TEST_F(MonitorTest, HookEventsFollowTheStateTable)
{
    using State = AgentSession::State;
    // Each step gives the state, detail, stateSince and finish announcement expected after its
    // event is applied. For example, PreToolUse at 1 and then at 4 stays working, so stateSince
    // stays 1 while detail changes to Edit. Stop announces only when it follows working, not
    // needsInput. PostToolUse, which the table does not know, keeps both the state and the detail.
    struct Step {
        const char *event;
        double at;
        const char *tool;
        State state;
        const char *detail;
        double since;
        bool announced;
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"PreToolUse on a new session", {{"PreToolUse", 1, "Bash", State::working, "Bash", 1, false}}},
        {"UserPromptSubmit starts work without a tool", {{"UserPromptSubmit", 1, nullptr, State::working, nullptr, 1, false}}},
        {"two PreToolUse keep the first stateSince",
            {{"PreToolUse", 1, "Read", State::working, "Read", 1, false},
                {"PreToolUse", 4, "Edit", State::working, "Edit", 1, false}}},
        {"UserPromptSubmit clears the tool",
            {{"PreToolUse", 1, "Read", State::working, "Read", 1, false},
                {"UserPromptSubmit", 2, nullptr, State::working, nullptr, 1, false}}},
        {"Notification needs input, with the message",
            {{"PreToolUse", 1, "Bash", State::working, "Bash", 1, false},
                {"Notification", 3, nullptr, State::needsInput, "msg", 3, false}}},
        {"Stop after PreToolUse announces",
            {{"PreToolUse", 1, "Bash", State::working, "Bash", 1, false}, {"Stop", 9, nullptr, State::idle, nullptr, 9, true}}},
        {"Stop after Notification does not announce",
            {{"Notification", 1, nullptr, State::needsInput, "msg", 1, false},
                {"Stop", 2, nullptr, State::idle, nullptr, 2, false}}},
        {"SessionStart leaves a new session idle", {{"SessionStart", 1, nullptr, State::idle, nullptr, 1, false}}},
        {"an unknown event keeps the state",
            {{"PreToolUse", 1, "Bash", State::working, "Bash", 1, false},
                {"PostToolUse", 2, nullptr, State::working, "Bash", 1, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears sessions, the shown finish and recorded sounds, so each case starts with no
        // session.
        monitor->setSessions({});
        monitor->setJustFinished(std::nullopt);
        feedback.sounds.clear();
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.event);
            AgentEvent e = event(step.event, step.at, "s1", step.tool);
            // Every event carries "msg", so the detail column shows which states take the message
            // as their detail (only needsInput here).
            e.message = QStringLiteral("msg");
            monitor->apply({e});
            ASSERT_EQ(monitor->sessions().size(), 1);
            const AgentSession session = monitor->sessions().first();
            EXPECT_EQ(session.id, QStringLiteral("claude:s1"));
            EXPECT_EQ(session.state, step.state);
            EXPECT_EQ(session.detail, step.detail ? std::optional<QString>(QString::fromLatin1(step.detail)) : std::nullopt);
            EXPECT_EQ(session.stateSince, at(step.since));
            // lastEvent follows every event, even when the state and stateSince stay the same.
            EXPECT_EQ(session.lastEvent, at(step.at));
            EXPECT_EQ(monitor->justFinished().has_value(), step.announced);
            EXPECT_EQ(feedback.sounds.size(), step.announced ? 1 : 0);
        }
    }
}

TEST_F(MonitorTest, SessionIdsProjectsAndOrder)
{
    // Ids are the agent plus the session id, or "default" when there is none. The project is the
    // last part of the cwd, or a name for the agent when there is no cwd. Sessions keep the order
    // they first appeared in.
    AgentEvent withCwd = event("PreToolUse", 1, "a");
    withCwd.cwd = QStringLiteral("/Users/me/src/app");
    monitor->apply({withCwd, event("UserPromptSubmit", 2, nullptr), event("notify", 3, nullptr, nullptr, AgentKind::codex)});
    EXPECT_EQ(
        ids(), QStringList({QStringLiteral("claude:a"), QStringLiteral("claude:default"), QStringLiteral("codex:default")}));
    EXPECT_EQ(find(QStringLiteral("claude:a"))->project, QStringLiteral("app"));
    EXPECT_EQ(find(QStringLiteral("claude:default"))->project, QStringLiteral("Claude Code"));
    EXPECT_EQ(find(QStringLiteral("codex:default"))->project, QStringLiteral("Codex"));

    // A later event keeps the session's place and renames it by its cwd;
    // SessionEnd removes it, and one for an unknown session changes nothing.
    AgentEvent moved = event("PreToolUse", 4, nullptr);
    // The trailing slash is ignored: "/srv/other/" gives the project "other".
    moved.cwd = QStringLiteral("/srv/other/");
    monitor->apply({moved});
    EXPECT_EQ(ids().indexOf(QStringLiteral("claude:default")), 1);
    EXPECT_EQ(find(QStringLiteral("claude:default"))->project, QStringLiteral("other"));
    // The SessionEnd for "nobody" names no known session and leaves the list as it was.
    monitor->apply({event("SessionEnd", 5, "a"), event("SessionEnd", 5, "nobody")});
    EXPECT_EQ(ids(), QStringList({QStringLiteral("claude:default"), QStringLiteral("codex:default")}));
}

TEST_F(MonitorTest, FinishAnnouncementFollowsTheSettings)
{
    // The finish-alerts switch gates everything: when it is off, no tap, no sound and nothing is
    // shown, even with haptics and sound on. When it is on, the tap and the "Glass" sound each
    // follow their own setting.
    const struct {
        bool alerts, haptics, sound;
        int taps;
        int sounds;
        bool shown;
    } cases[] = {
        {true, true, true, 1, 1, true},
        {true, false, true, 0, 1, true},
        {true, true, false, 1, 0, true},
        {false, true, true, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alerts << c.haptics << c.sound);
        settings.setAgentFinishAlerts(c.alerts);
        settings.setHapticsEnabled(c.haptics);
        settings.setAlertSoundEnabled(c.sound);
        feedback.taps = 0;
        feedback.sounds.clear();
        monitor->setJustFinished(std::nullopt);
        // Codex's notify always announces, whatever the state before.
        monitor->apply({event("notify", 1, "t1", nullptr, AgentKind::codex)});
        EXPECT_EQ(monitor->sessions().first().state, AgentSession::State::idle);
        EXPECT_EQ(feedback.taps, c.taps);
        EXPECT_EQ(feedback.sounds, c.sounds ? QStringList {QStringLiteral("Glass")} : QStringList {});
        EXPECT_EQ(monitor->justFinished().has_value(), c.shown);
    }
}

TEST_F(MonitorTest, ALaterFinishReplacesTheShownSessionAndRestartsTheFiveSeconds)
{
    // a finishes at 0 and b at 2. b replaces a as the shown finish, and the clearing happens 5 s
    // after b's finish, at 7, not at a's 5.
    monitor->apply({event("PreToolUse", 0, "a"), event("PreToolUse", 0, "b")});
    monitor->apply({event("Stop", 0, "a")});
    EXPECT_EQ(monitor->justFinished()->id, QStringLiteral("claude:a"));
    scheduler.advance(2);
    monitor->apply({event("Stop", 2, "b")});
    EXPECT_EQ(monitor->justFinished()->id, QStringLiteral("claude:b"));
    EXPECT_EQ(monitor->justFinished()->state, AgentSession::State::idle);
    scheduler.advance(4.9);
    // At 6.9 a's 5 s have passed, yet b is still shown, so a's timer no longer clears.
    EXPECT_EQ(monitor->justFinished()->id, QStringLiteral("claude:b")) << "cleared by the first finish's timer";
    scheduler.advance(0.1);
    EXPECT_FALSE(monitor->justFinished().has_value());
}

TEST_F(MonitorTest, StaleHookSessionsTurnIdleThenVanish)
{
    startAndScan();
    // busy is working since 0, quiet is idle since 0, and later is working since 600.
    monitor->apply({event("PreToolUse", 0, "busy"), event("Stop", 0, "quiet")});
    monitor->apply({event("PreToolUse", 600, "later")});
    // Scans run every 5 s; each first expires what is stale.
    scheduler.advance(1200);
    // At exactly 1200 s busy is still working. The next scan at 1205 makes it idle, while later,
    // at 605 s old, stays working.
    EXPECT_EQ(find(QStringLiteral("claude:busy"))->state, AgentSession::State::working) << "1,200 s is not over the limit";
    scheduler.advance(5);
    const AgentSession *busy = find(QStringLiteral("claude:busy"));
    EXPECT_EQ(busy->state, AgentSession::State::idle);
    EXPECT_EQ(busy->stateSince, at(0)) << "stateSince and detail stay as they were";
    EXPECT_EQ(busy->detail, std::nullopt);
    EXPECT_FALSE(monitor->justFinished().has_value()) << "a timeout is not a finish";
    EXPECT_EQ(find(QStringLiteral("claude:later"))->state, AgentSession::State::working);

    // This reaches 3600 s, where all three sessions remain. At 3605 busy and quiet, both last
    // heard at 0, are removed, while later, at 3005 s old, remains.
    scheduler.advance(3600 - 1205);
    EXPECT_EQ(ids().size(), 3);
    scheduler.advance(5);
    EXPECT_EQ(ids(), QStringList({QStringLiteral("claude:later")}));
    // 3605 s of 5 s periods is 721 scan periods; waiting past 700 finished scans shows the
    // scheduled scans kept running all along.
    ASSERT_TRUE(waitUntil([&] { return scans > 700; }));
}

TEST_F(MonitorTest, AProcessShowsWorkingFromOneBusyScanUntil180SecondsAfterTheLast)
{
    processes->add(42, 1, "codex", "/home/me/src/tool");
    startAndScan();
    for (int i = 0; i < 3; ++i) {
        // 0.1 s in 5 s is 2 %, and three such scans make no session.
        processes->use(42, 0.1); // 2 % of 5 s
        nextScan();
        EXPECT_TRUE(monitor->sessions().isEmpty());
    }
    processes->use(42, 2.0); // 40 %
    // 2.0 s in 5 s is 40 %. One such scan creates pid:42 as working, with its project taken from
    // the process's working directory.
    nextScan();
    ASSERT_EQ(ids(), QStringList({QStringLiteral("pid:42")}));
    const AgentSession session = monitor->sessions().first();
    const QDateTime busyAt = clock.now();
    EXPECT_EQ(session.kind, AgentKind::codex);
    EXPECT_EQ(session.project, QStringLiteral("tool"));
    EXPECT_EQ(session.state, AgentSession::State::working);
    EXPECT_EQ(session.source, AgentSession::Source::process);
    EXPECT_EQ(session.pid, 42);
    EXPECT_EQ(session.stateSince, busyAt);

    // Quiet again: it stays until 180 s after the busy scan, keeping stateSince.
    while (busyAt.secsTo(clock.now()) < 175) {
        // Quiet scans keep the session and its stateSince until 175 s after the busy scan.
        processes->use(42, 0.1);
        nextScan();
    }
    ASSERT_EQ(monitor->sessions().size(), 1);
    EXPECT_EQ(monitor->sessions().first().stateSince, busyAt);
    EXPECT_TRUE(monitor->isAnyWorking());
    // This scan is 180 s after the busy one, and the session is gone.
    nextScan();
    EXPECT_TRUE(monitor->sessions().isEmpty());

    // Busy again, then the process ends: the session goes at once.
    processes->use(42, 1.0);
    // 1.0 s in 5 s, or 20 %, is enough to show the session again.
    nextScan();
    EXPECT_EQ(monitor->sessions().size(), 1);
    processes->end(42);
    // The process has ended, so the session goes at this scan, well inside the 180 s.
    nextScan();
    EXPECT_TRUE(monitor->sessions().isEmpty());
}

TEST_F(MonitorTest, InstalledHooksSuppressProcessSessionsOfThatAgent)
{
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral(".claude"))));
    QFile config(m_home.filePath(QStringLiteral(".claude/settings.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The command names the hook program with the argument claude, and that is enough to count
    // claude's hooks as installed; codex has no configuration, so it counts as not installed.
    config.write(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"\"/x/halvio-agent-hook\" claude Stop"}]}]}})");
    config.close();
    monitor->refreshHooksInstalled();
    EXPECT_EQ(monitor->hooksInstalled(), (QMap<AgentKind, bool> {{AgentKind::claude, true}, {AgentKind::codex, false}}));

    processes->add(10, 1, "claude", "/w/one");
    processes->add(20, 1, "codex", "/w/two");
    startAndScan();
    processes->use(10, 5.0);
    // 5.0 s in 5 s is 100 % for both. Only pid:20 appears, because claude's installed hook hides
    // process sessions of claude.
    processes->use(20, 5.0);
    nextScan();
    EXPECT_EQ(ids(), QStringList({QStringLiteral("pid:20")}));

    // Process sessions always follow the hook sessions.
    monitor->apply({event("UserPromptSubmit", 10, "h")});
    // apply adds the new hook session at the end. The next scan puts hook sessions ahead of
    // process sessions.
    EXPECT_EQ(ids(), QStringList({QStringLiteral("pid:20"), QStringLiteral("claude:h")}));
    processes->use(20, 5.0);
    nextScan();
    EXPECT_EQ(ids(), QStringList({QStringLiteral("claude:h"), QStringLiteral("pid:20")}));

    // Removing the hook brings the estimate back on the next scan.
    ASSERT_TRUE(QFile::remove(config.fileName()));
    // refreshHooksInstalled is not called again, so the scan itself finds that the hook file is
    // gone. It then shows pid:10 again, with process sessions in pid order.
    processes->use(10, 5.0);
    nextScan();
    EXPECT_EQ(ids(), QStringList({QStringLiteral("claude:h"), QStringLiteral("pid:10"), QStringLiteral("pid:20")}));

    // The JSON state reflects what the monitor now holds: some session is working, all three
    // sessions are present, and claude's hook is no longer installed.
    const QJsonObject state = monitor->stateJson();
    EXPECT_TRUE(state.value(QStringLiteral("isAnyWorking")).toBool());
    EXPECT_EQ(state.value(QStringLiteral("sessions")).toArray().size(), 3);
    EXPECT_EQ(state.value(QStringLiteral("hooksInstalled")).toObject().value(QStringLiteral("claude")).toBool(), false);
}

} // namespace
