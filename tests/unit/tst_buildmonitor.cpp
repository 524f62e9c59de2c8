/*
 * Tests the build-watching code: BuildManifest reads property-list manifests, in XML or binary
 * made here with libplist, and picks the newest finished build, which XcodeBuildResult turns into
 * texts. DiagnosticCounter counts located compiler diagnostics in output fed in pieces, and
 * BuildCommand turns names into folder names. XcodeBuildMonitor is checked both through
 * scanBuildService on fake process tables and, in a fixture, through manifests written under a
 * temporary HOME and polls on a manual scheduler. CachedProcessTable's shared snapshot,
 * DevServerScanner's parsing of lsof output, and DevUtilities' clipboard JSON formatting and hex
 * colours come last.
 */
#include "agents/ProcessTable.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "dev/BuildCommand.h"
#include "dev/BuildManifest.h"
#include "dev/XcodeBuildMonitor.h"
#include "support/FakeFeedback.h"
#include "support/FakeProcessTable.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <mutex>

namespace {
using Status = XcodeBuildResult::Status;

// One log entry of a manifest as the test writes it.
struct Log {
    const char *title;
    // Without a stop time neither recording time is written, which makes the entry one that
    // latestResult ignores.
    std::optional<double> stop;
    double start = 0;
    // A null scheme or status leaves that key out; errors and warnings are always written.
    const char *scheme = nullptr;
    int errors = 0;
    int warnings = 0;
    const char *status = nullptr;
};

// Builds root, then logs, then one entry per log holding its title, recording times, scheme and a
// primaryObservable dictionary with the counts and status, and encodes the whole tree as XML or
// binary.
QByteArray manifest(const QList<Log> &logs, bool binary)
{
    plist_t root = plist_new_dict();
    plist_t entries = plist_new_dict();
    int n = 0;
    for (const Log &log : logs) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "title", plist_new_string(log.title));
        if (log.stop) {
            plist_dict_set_item(entry, "timeStoppedRecording", plist_new_real(*log.stop));
            plist_dict_set_item(entry, "timeStartedRecording", plist_new_real(log.start));
        }
        if (log.scheme)
            plist_dict_set_item(entry, "schemeIdentifier-schemeName", plist_new_string(log.scheme));
        plist_t outcome = plist_new_dict();
        plist_dict_set_item(outcome, "totalNumberOfErrors", plist_new_uint(uint64_t(log.errors)));
        plist_dict_set_item(outcome, "totalNumberOfWarnings", plist_new_uint(uint64_t(log.warnings)));
        if (log.status)
            plist_dict_set_item(outcome, "highLevelStatus", plist_new_string(log.status));
        plist_dict_set_item(entry, "primaryObservable", outcome);
        // Keys run ID-1, ID-2 in list order; the newest-wins case lists the newest build in the
        // middle, so the reader has to compare stop times.
        plist_dict_set_item(entries, QByteArray::number(++n).prepend("ID-").constData(), entry);
    }
    plist_dict_set_item(root, "logs", entries);
    char *out = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    // The bytes are copied into the QByteArray before libplist's buffer is freed; freeing root
    // releases every node that set_item attached beneath it.
    QByteArray data(out, qsizetype(length));
    std::free(out);
    plist_free(root);
    return data;
}

// A binary list nested `depth` arrays deep, written by hand (no encoder
// nests that far).
QByteArray deepBinaryList(quint32 depth)
{
    QByteArray data("bplist00");
    QList<quint32> offsets;
    // Each level is one leading byte; every level but the last is followed by the next level's
    // index, i + 1, as four big-endian bytes, and the start offset of each level is recorded.
    for (quint32 i = 0; i < depth; ++i) {
        offsets.append(quint32(data.size()));
        if (i + 1 == depth) {
            data.append(char(0xA0));
        } else {
            data.append(char(0xA1));
            for (int b = 3; b >= 0; --b)
                data.append(char(((i + 1) >> (8 * b)) & 0xFF));
        }
    }
    // Position where the table of recorded offsets begins, right after the last level.
    const quint64 table = quint64(data.size());
    for (const quint32 offset : std::as_const(offsets))
        for (int b = 3; b >= 0; --b)
            data.append(char((offset >> (8 * b)) & 0xFF));
    // After the offsets, each four big-endian bytes, come six zero bytes, two bytes of 4, and
    // three eight-byte big-endian values: depth, 0 and the table position.
    data.append(QByteArray(6, '\0'));
    data.append(char(4));
    data.append(char(4));
    for (const quint64 value : {quint64(depth), quint64(0), table})
        for (int b = 7; b >= 0; --b)
            data.append(char((value >> (8 * b)) & 0xFF));
    return data;
}

struct ManifestCase {
    const char *name;
    QList<Log> logs;
    // nullopt means latestResult must find no build.
    std::optional<XcodeBuildResult> expected;
};

XcodeBuildResult result(const char *scheme, Status status, int errors, int warnings, double start, double stop)
{
    // Duration is stop minus start and the date comes from the stop time in reference seconds; for
    // 958 and 1000 that is 42 s.
    return {QString::fromUtf8(scheme), status, errors, warnings, stop - start, BuildManifest::dateFromReferenceSeconds(stop)};
}
} // namespace

TEST(BuildManifest, ReadsTheNewestBuildInXmlAndBinary)
{
    // Status E fails and W succeeds; any error fails even with status S; C is cancelled; no status
    // and no errors succeeds. Titles starting Clean are skipped, the scheme falls back to the
    // title after Build, and the latest stop time wins whatever the order (New at 300 over Mid at
    // 200 listed after it). An entry without a stop time gives no result.
    const QList<ManifestCase> cases = {
        {"failed with no errors", {{"Build App", 1000, 958, "App", 0, 0, "E"}}, result("App", Status::failed, 0, 0, 958, 1000)},
        {"warnings", {{"Build App", 1000, 900, "App", 0, 2, "W"}}, result("App", Status::succeeded, 0, 2, 900, 1000)},
        {"errors fail whatever the status", {{"Build App", 1000, 990, "App", 3, 1, "S"}}, result("App", Status::failed, 3, 1, 990, 1000)},
        {"cancelled", {{"Build App", 500, 400, "App", 0, 0, "C"}}, result("App", Status::cancelled, 0, 0, 400, 500)},
        {"clean ignored", {{"Build App", 100, 90, "App"}, {"Clean App", 900, 890, "App"}}, result("App", Status::succeeded, 0, 0, 90, 100)},
        {"title without scheme", {{"Build MyApp", 100, 60}}, result("MyApp", Status::succeeded, 0, 0, 60, 100)},
        {"newest wins", {{"Build Old", 100, 50, "Old"}, {"Build New", 300, 200, "New", 1, 0, "E"}, {"Build Mid", 200, 150, "Mid"}},
         result("New", Status::failed, 1, 0, 200, 300)},
        {"no stop time", {{"Build App", std::nullopt}}, std::nullopt},
        {"only cleans", {{"Clean App", 100, 90}}, std::nullopt},
    };
    for (const ManifestCase &c : cases) {
        for (const bool binary : {false, true}) {
            // Each case runs against both encodings of the same logs.
            SCOPED_TRACE(std::string(c.name) + (binary ? " (binary)" : " (xml)"));
            EXPECT_EQ(BuildManifest::latestResult(manifest(c.logs, binary)), c.expected);
        }
    }
}

TEST(BuildManifest, RefusesWhatIsNotAManifest)
{
    // 100000 nested arrays: the reader has to give no result for input this deep rather than
    // follow it down.
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    deepXml += QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000) + "</plist>";
    // Each of these must give nullopt: not a plist, cut short, the wrong top-level shape, or
    // nesting too deep.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"empty", {}},
        {"garbage", "not a plist at all"},
        {"truncated xml", manifest({{"Build App", 100, 90}}, false).left(120)},
        {"truncated binary", manifest({{"Build App", 100, 90}}, true).chopped(20)},
        {"top-level array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"logs not a dictionary", "<plist version=\"1.0\"><dict><key>logs</key><string>x</string></dict></plist>"},
        {"deep xml", deepXml},
        {"deep binary", deepBinaryList(100000)},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BuildManifest::latestResult(data), std::nullopt);
    }
}

TEST(BuildManifest, AStringWithANulCharacterIsRead)
{
    // libplist's string getter asserted on it and ended the app (found by the fuzzer).
    const QByteArray data = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>logs</key><dict>"
                                       "<key>A</key><dict><key>title</key><string>Build Ap\0p</string>"
                                       "<key>timeStoppedRecording</key><real>10</real></dict></dict></dict></plist>",
        205);
    // The explicit length of 205 keeps the NUL and everything after it; with no scheme key, the
    // scheme comes from the title.
    const std::optional<XcodeBuildResult> result = BuildManifest::latestResult(data);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scheme, QStringLiteral("Ap")); // up to the NUL
}

TEST(BuildManifest, ReadsOnlyRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A FIFO and a device are refused as not regular files, whatever the size limit.
    EXPECT_EQ(BuildManifest::readRegularFile(fifo, 1024), std::nullopt);
    EXPECT_EQ(BuildManifest::readRegularFile(QStringLiteral("/dev/zero"), 1024), std::nullopt);
    const QString big = dir.filePath(QStringLiteral("big"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();
    // A 2048-byte file is refused under a 1024 limit and read in full under 4096.
    EXPECT_EQ(BuildManifest::readRegularFile(big, 1024), std::nullopt);
    EXPECT_EQ(BuildManifest::readRegularFile(big, 4096)->size(), 2048);
}

TEST(BuildManifest, AppendKeepsTheNewestAndLeavesForeignFilesAlone)
{
    QTemporaryDir dir;
    // None of these folders exist yet, so appendEntry has to create them for the first append to
    // succeed.
    const QString path = dir.filePath(QStringLiteral("Builds/App/Logs/Build/LogStoreManifest.plist"));
    const QDateTime base = BuildManifest::dateFromReferenceSeconds(800000000);
    for (int i = 0; i < 25; ++i) {
        // Entries one minute apart, each lasting 42 s; odd indexes carry one error and status E,
        // even ones none and S.
        const BuildManifest::BuildEntry entry{QStringLiteral("App"), base.addSecs(i * 60), base.addSecs(i * 60 + 42), i % 2, 0,
                                              i % 2 ? QStringLiteral("E") : QStringLiteral("S")};
        ASSERT_TRUE(BuildManifest::appendEntry(path, entry, 20));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Of 25 appends with a limit of 20, 20 entries remain; counting the title key as text also
    // shows the file is written as XML.
    EXPECT_EQ(written.count("<key>title</key>"), 20);
    // The newest entry is index 24, an even one, so it succeeded with no errors in 42 s and ends
    // at base plus 24 minutes 42 seconds.
    EXPECT_EQ(BuildManifest::latestResult(written),
              (XcodeBuildResult{QStringLiteral("App"), Status::succeeded, 0, 0, 42.0, base.addSecs(24 * 60 + 42)}));

    const QString foreign = dir.filePath(QStringLiteral("foreign.plist"));
    QFile other(foreign);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("{ not a plist");
    other.close();
    QString error;
    // A file that is not a plist is not appended to: the call fails, sets an error text and leaves
    // the bytes as they were.
    EXPECT_FALSE(BuildManifest::appendEntry(foreign, {QStringLiteral("App"), base, base, 0, 0, QStringLiteral("S")}, 20, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("{ not a plist"));
}

TEST(XcodeBuildResult, Texts)
{
    // Durations show as whole seconds, with 59.6 as 60s rather than 1m 0s and 125.9 as 2m 5s.
    // Warnings and errors take singular or plural, and a failure names only its error count, even
    // when zero. The compact form is Built with the time, the warning or error count, or Stopped.
    const struct {
        Status status;
        int errors, warnings;
        double duration;
        const char *summary, *compact;
    } cases[] = {
        {Status::succeeded, 0, 0, 42.0, "Succeeded in 42s", "Built 42s"},
        {Status::succeeded, 0, 0, 59.6, "Succeeded in 60s", "Built 60s"},
        {Status::succeeded, 0, 0, 125.9, "Succeeded in 2m 5s", "Built 2m 5s"},
        {Status::succeeded, 0, 1, 3.0, "Succeeded with 1 warning in 3s", "1 warn"},
        {Status::succeeded, 0, 4, 61.0, "Succeeded with 4 warnings in 1m 1s", "4 warn"},
        {Status::failed, 1, 0, 5.0, "Failed with 1 error", "1 error"},
        {Status::failed, 0, 0, 5.0, "Failed with 0 errors", "0 errors"},
        {Status::failed, 3, 2, 5.0, "Failed with 3 errors", "3 errors"},
        {Status::cancelled, 0, 0, 5.0, "Cancelled", "Stopped"},
    };
    for (const auto &c : cases) {
        // The date is left empty; only the two texts are compared.
        const XcodeBuildResult r{QStringLiteral("App"), c.status, c.errors, c.warnings, c.duration, {}};
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(r.summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(r.compactSummary(), QString::fromUtf8(c.compact));
    }
}

TEST(DiagnosticCounter, CountsLocatedDiagnosticsOnce)
{
    // Only diagnostics with a location count: file:line:col: error or warning, fatal error as an
    // error, the two TypeScript forms, and a rustc error or warning whose next line gives a
    // location after -->. Notes, In file included from, and summary lines from ninja, make, cargo
    // or rustc count nothing. Colour escapes and carriage-return progress do not hide a
    // diagnostic, so the gcc case gives 2 errors and 1 warning.
    const struct {
        const char *name;
        QByteArray output;
        int errors, warnings;
    } cases[] = {
        {"gcc and clang", "src/a.c:3:7: error: 'x' undeclared\nsrc/a.c:9:1: warning: unused\nsrc/a.c:9:1: note: here\n"
                          "In file included from b.h:1:\nb.h:2:3: fatal error: c.h: No such file\n", 2, 1},
        {"colours and progress", "[1/3] Building\r[2/3] Building\r\x1b[1mlib.cpp:4:2: \x1b[0;1;31merror: \x1b[0mbad\x1b[0m\n", 1, 0},
        {"tsc, both styles", "src/app.ts(12,5): error TS2322: no\nsrc/app.ts:13:1 - warning TS6133: unused\n", 1, 1},
        {"rustc through cargo", "warning: unused variable: `x`\n --> src/main.rs:2:9\n  |\n"
                                "error[E0308]: mismatched types\n  --> src/main.rs:3:18\n"
                                "warning: `demo` (bin \"demo\") generated 1 warning\n"
                                "error: could not compile `demo` due to previous error\n", 1, 1},
        {"summaries alone", "ninja: build stopped: subcommand failed.\nmake: *** [Makefile:2: all] Error 1\n"
                            "make[1]: Leaving directory '/src'\nerror: aborting due to 2 previous errors\n", 0, 0},
        {"no final line feed", "x.c:1:1: warning: last", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fed in small pieces, as a pseudo-terminal delivers it.
        DiagnosticCounter counter;
        // Slices of 7 bytes split lines and escape sequences across feed calls; the last slice
        // takes what remains.
        for (qsizetype i = 0; i < c.output.size(); i += 7)
            counter.feed(QByteArrayView(c.output).sliced(i, std::min<qsizetype>(7, c.output.size() - i)));
        // finish() counts the final line that has no line feed, as the last case needs.
        counter.finish();
        EXPECT_EQ(counter.errors(), c.errors);
        EXPECT_EQ(counter.warnings(), c.warnings);
    }
}

TEST(BuildCommand, NamesNeverLeaveTheBuildsFolder)
{
    // A slash becomes an underscore and a name starting with a dot gets an underscore before it,
    // so .. and ../../etc stay single names inside the folder.
    for (const auto &[name, folder] : std::initializer_list<std::pair<const char *, const char *>>{
             {"web", "web"}, {"../../etc", "_.._.._etc"}, {"..", "_.."}, {"a/b", "a_b"}, {".hidden", "_.hidden"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BuildCommand::folderName(QString::fromUtf8(name)), QString::fromUtf8(folder));
    }
    // Long names are cut to what a file name holds, never inside a character.
    const QString e = QStringLiteral("\u00E9");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The cut is at 200 UTF-8 bytes: 200 n, 100 é at two bytes each, and x plus 49 four-byte
    // emoji, 197 bytes, since a 50th would make 201.
    EXPECT_EQ(BuildCommand::folderName(QString(300, u'n')), QString(200, u'n'));
    EXPECT_EQ(BuildCommand::folderName(e.repeated(300)), e.repeated(100));
    EXPECT_EQ(BuildCommand::folderName(u'x' + emoji.repeated(100)), u'x' + emoji.repeated(49));
}

// --- the monitor ------------------------------------------------------------

namespace {
ProcessTable::Entry proc(qint32 pid, qint32 parent, const char *name)
{
    return {pid, parent, QString::fromLatin1(name)};
}
} // namespace

TEST(XcodeBuildMonitor, ScanFindsBusyServicesAndTheirModule)
{
    // A build service process alone is idle; it is busy once it has a descendant, and a
    // swift-frontend below it gives the module from its -module-name argument, or none if the flag
    // has no value. The halvio-build process names its project by --name and sets the third field
    // whenever it is present, even with no children to make it busy.
    const struct {
        const char *name;
        QList<ProcessTable::Entry> entries;
        QHash<qint32, QStringList> arguments;
        XcodeBuildMonitor::ServiceScan expected;
    } cases[] = {
        {"nothing", {proc(1, 0, "init")}, {}, {}},
        {"idle service", {proc(1, 0, "init"), proc(5, 1, "XCBBuildService")}, {}, {}},
        {"busy without compiler", {proc(5, 1, "SWBBuildService"), proc(6, 5, "clang")}, {}, {true, std::nullopt, false}},
        {"module from the compiler",
         {proc(5, 1, "XCBBuildService"), proc(6, 5, "sh"), proc(7, 6, "swift-frontend")},
         {{7, {QStringLiteral("swift-frontend"), QStringLiteral("-c"), QStringLiteral("-module-name"), QStringLiteral("Kit")}}},
         {true, QStringLiteral("Kit"), false}},
        {"dangling module flag", {proc(5, 1, "XCBBuildService"), proc(7, 5, "swift-frontend")},
         {{7, {QStringLiteral("swift-frontend"), QStringLiteral("-module-name")}}}, {true, std::nullopt, false}},
        {"halvio build names its project",
         {proc(9, 1, "halvio-build"), proc(10, 9, "make")},
         {{9, {QStringLiteral("halvio"), QStringLiteral("build"), QStringLiteral("--name"), QStringLiteral("web"),
               QStringLiteral("--"), QStringLiteral("make")}}},
         {true, QStringLiteral("web"), true}},
        {"halvio build without children", {proc(9, 1, "halvio-build")}, {}, {false, std::nullopt, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto processes = std::make_shared<FakeProcesses>();
        processes->entries = c.entries;
        processes->arguments = c.arguments;
        EXPECT_EQ(XcodeBuildMonitor::scanBuildService(FakeProcessTable(processes)), c.expected);
    }
    // Without --name the project is the build's folder.
    auto processes = std::make_shared<FakeProcesses>();
    processes->entries = {proc(9, 1, "halvio-build"), proc(10, 9, "ninja")};
    processes->arguments = {{9, {QStringLiteral("halvio"), QStringLiteral("build"), QStringLiteral("--"), QStringLiteral("ninja")}}};
    // The cwd /home/me/src/engine gives the project engine.
    processes->cwd = {{9, QStringLiteral("/home/me/src/engine")}};
    EXPECT_EQ(XcodeBuildMonitor::scanBuildService(FakeProcessTable(processes)).project, QStringLiteral("engine"));
}

class BuildMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME is pointed at a temporary folder before the monitor is built, so the DerivedData
        // and preferences paths it finds under HOME land there.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        processes = std::make_shared<FakeProcesses>();
        // The table shares processes with the test, so entries set after construction are what
        // later scans see.
        monitor = std::make_unique<XcodeBuildMonitor>(&settings, services, std::make_shared<FakeProcessTable>(processes));
    }
    void TearDown() override
    {
        // The monitor is destroyed while HOME still points at the temporary folder.
        monitor.reset();
        qputenv("HOME", m_oldHome);
    }

    // Writes a project's manifest under the default DerivedData folder.
    void writeManifest(const char *project, const QList<Log> &logs)
    {
        const QString path = home.filePath(QStringLiteral("Library/Developer/Xcode/DerivedData/%1/Logs/Build/LogStoreManifest.plist")
                                               .arg(QString::fromLatin1(project)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(manifest(logs, false));
        file.close();
        // A new modification date even within the same second.
        static int bump = 0;
        // setFileTime needs an open file, so it is reopened after the write.
        file.open(QIODevice::ReadWrite);
        // The static counter keeps rising across every call in the run, so each write is dated one
        // second later than the one written before it.
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(++bump), QFileDevice::FileModificationTime);
    }

    QTemporaryDir home;
    QTemporaryDir data;
    MemoryDefaults defaults;
    AppSettings settings{defaults};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    // The data folder given here supplies the Builds root that derivedDataRoots lists last.
    AppServices services{defaults, clock, scheduler, feedback, Paths(data.path())};
    std::shared_ptr<FakeProcesses> processes;
    std::unique_ptr<XcodeBuildMonitor> monitor;

private:
    QByteArray m_oldHome;
};

TEST_F(BuildMonitorTest, StartLearnsWithoutAnnouncingThenAnnouncesTheLaterOfTwo)
{
    writeManifest("Old", {{"Build Old", 1000, 990, "Old"}});
    // start() reads the existing manifest into lastResult without setting freshResult.
    monitor->start();
    ASSERT_TRUE(monitor->lastResult());
    EXPECT_EQ(monitor->lastResult()->scheme, QStringLiteral("Old"));
    EXPECT_FALSE(monitor->freshResult());

    writeManifest("A", {{"Build A", 2000, 1990, "A", 2, 0, "E"}});
    writeManifest("B", {{"Build B", 2100, 2090, "B"}});
    QSignalSpy fresh(monitor.get(), &XcodeBuildMonitor::freshResultChanged);
    // A and B both changed; B stopped later (2100 against 2000), so it alone is announced, though
    // A failed.
    monitor->checkManifests(true);
    ASSERT_EQ(fresh.count(), 1);
    EXPECT_EQ(monitor->freshResult()->scheme, QStringLiteral("B"));
    EXPECT_EQ(monitor->lastResult()->scheme, QStringLiteral("B"));
    // Unchanged files are not read again; nothing new is announced.
    monitor->checkManifests(true);
    EXPECT_EQ(fresh.count(), 1);
}

TEST_F(BuildMonitorTest, AnnouncementLastsFiveOrEightSecondsAndFailuresSoundWhenOn)
{
    const struct {
        bool failed;
        bool sound;
        double display;
        QStringList sounds;
    } cases[] = {
        {false, true, 5.0, {}},
        {true, false, 8.0, {}},
        {true, true, 8.0, {QStringLiteral("Basso")}},
    };
    // The same monitor serves each case; every announcement has expired before the next starts,
    // and sounds are cleared so each row checks only its own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        settings.setBuildFailureSound(c.sound);
        feedback.sounds.clear();
        // Basso plays only for a failure with the sound setting on.
        monitor->announce({QStringLiteral("App"), c.failed ? Status::failed : Status::succeeded, c.failed ? 2 : 0, 0, 3, clock.now()});
        EXPECT_EQ(feedback.sounds, c.sounds);
        // Still shown 0.1 s before its time is up and gone 0.1 s after: 5 s for a success, 8 s for
        // a failure.
        scheduler.advance(c.display - 0.1);
        EXPECT_TRUE(monitor->freshResult());
        scheduler.advance(0.2);
        EXPECT_FALSE(monitor->freshResult());
    }
}

TEST_F(BuildMonitorTest, BuildingShowsAfterOneAndAHalfSecondsOfBusyPolls)
{
    monitor->start();
    const XcodeBuildMonitor::ServiceScan busy{true, QStringLiteral("web"), true};
    // Calling apply directly with a scan result skips the process table; the clock, not the
    // scheduler, is moved between calls.
    monitor->apply(busy);
    EXPECT_FALSE(monitor->isBuilding());
    // A busy scan switches to the fast poll interval at once, before building is shown.
    EXPECT_EQ(monitor->currentInterval(), XcodeBuildMonitor::pollInterval);
    clock.advance(1.0);
    monitor->apply(busy);
    EXPECT_FALSE(monitor->isBuilding());
    const QDateTime since = clock.now().addSecs(-1);
    clock.advance(1.0);
    monitor->apply(busy);
    // Busy at 0, 1 and 2 s: building shows on the poll 2 s after the first, and buildingSince is
    // the first busy poll, one second before the second.
    EXPECT_TRUE(monitor->isBuilding());
    EXPECT_EQ(monitor->buildingProject(), QStringLiteral("web"));
    EXPECT_EQ(monitor->buildingSince(), since);
    // A finished build in a manifest ends the building state even while busy.
    writeManifest("web", {{"Build web", 3000, 2990, "web"}});
    monitor->apply(busy);
    EXPECT_FALSE(monitor->isBuilding());
    EXPECT_TRUE(monitor->freshResult());
    // Idle again: back to the slow check.
    monitor->apply({});
    EXPECT_EQ(monitor->currentInterval(), XcodeBuildMonitor::idleInterval);
}

TEST_F(BuildMonitorTest, PollsScanTheSharedTableAndTurningOffClearsBuilding)
{
    monitor->start();
    {
        // The lock keeps a concurrent scan from reading the entries half-written.
        std::lock_guard lock(processes->mutex);
        processes->entries = {proc(9, 1, "halvio-build"), proc(10, 9, "make")};
        processes->cwd = {{9, QStringLiteral("/src/engine")}};
    }
    QSignalSpy polled(monitor.get(), &XcodeBuildMonitor::pollFinished);
    // Between builds only the 5-second check runs.
    scheduler.advance(4.9);
    EXPECT_EQ(polled.count(), 0);
    scheduler.advance(0.1);
    // waitUntil is needed because the poll's result arrives asynchronously after the scheduler
    // fires it.
    ASSERT_TRUE(waitUntil([&] { return polled.count() == 1; }));
    EXPECT_EQ(monitor->currentInterval(), XcodeBuildMonitor::pollInterval);
    // A look at the very moment the threshold is reached.
    scheduler.advance(1.49);
    EXPECT_FALSE(monitor->isBuilding());
    scheduler.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return monitor->isBuilding(); }));
    EXPECT_EQ(monitor->buildingProject(), QStringLiteral("engine"));

    // Turning the setting off ends building by the next check and drops back to the idle interval.
    settings.setXcodeBuildStatusEnabled(false);
    scheduler.advance(1.0);
    EXPECT_FALSE(monitor->isBuilding());
    EXPECT_EQ(monitor->currentInterval(), XcodeBuildMonitor::idleInterval);
}

TEST(CachedProcessTable, OneSnapshotServesScansWhosePollsMeet)
{
    auto processes = std::make_shared<FakeProcesses>();
    processes->entries = {proc(1, 0, "init")};
    ManualClock clock;
    // other is a copy made before any read; the checks below show both copies use one cache and
    // one read count.
    CachedProcessTable table(std::make_unique<FakeProcessTable>(processes), clock);
    const CachedProcessTable other(table);
    EXPECT_EQ(table.snapshot().size(), 1);
    processes->entries.append(proc(2, 1, "make"));
    clock.advance(0.5);
    // 0.5 s after the first read the cached snapshot is reused, so make is not seen yet.
    EXPECT_EQ(other.snapshot().size(), 1);
    EXPECT_EQ(table.sourceReads(), 1);
    clock.advance(0.5);
    // At 1.0 s the snapshot is read again through the copy, and the original's count rises to 2.
    EXPECT_EQ(other.snapshot().size(), 2);
    EXPECT_EQ(table.sourceReads(), 2);
    processes->entries.append(proc(3, 1, "cc1"));
    // Dropping the cache through the copy makes the original read afresh at once.
    other.dropCachedSnapshot();
    EXPECT_EQ(table.snapshot().size(), 3);
}

// --- dev servers --------------------------------------------------------------

#include "dev/DevServerScanner.h"

TEST(DevServerScanner, ParsesLsofFields)
{
    const auto server = [](int port, const char *name, qint32 pid) { return DevServer{port, QString::fromLatin1(name), pid}; };
    // In lsof field lines, p sets the pid, c the command and n an address; f lines and junk are
    // skipped. One server per pid and port, sorted by port; ports under 1024 are dropped (80 and
    // 631, not 1024); ignored command names are dropped whether cut short or not. A pid that is
    // not a number is 0, +42 reads as 42, and an n line without a numeric port is skipped.
    const struct {
        const char *name;
        const char *text;
        QList<DevServer> expected;
    } cases[] = {
        {"IPv4 and IPv6 of one server", "p123\ncnode\nn*:5173\nn[::1]:5173\n", {server(5173, "node", 123)}},
        {"with f lines, sorted by port", "p7\nf3\ncpython3\nf4\nn127.0.0.1:8000\np8\ncvite\nn*:3000\n",
         {server(3000, "vite", 8), server(8000, "python3", 7)}},
        {"low ports left out", "p1\ncnginx\nn*:80\nn*:631\nn*:1024\n", {server(1024, "nginx", 1)}},
        {"ignored names, cut or not", "p2\ncrapportd\nn*:49152\np3\ncCode\\x20H\nn*:5000\np4\nckdeconnectd\nn*:1716\n"
                                      "p5\ncxdg-desktop-por\nn*:7000\n", {}},
        {"pid that is not a number", "pabc\ncruby\nn*:4000\n", {server(4000, "ruby", 0)}},
        {"signed pid, junk lines", "p+42\ncgo\nx\nn\nn*:nope\nn*:9000\n", {server(9000, "go", 42)}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevServerScanner::parse(QString::fromUtf8(c.text)), c.expected);
    }
    // Raw output: output that is not UTF-8, or none at all, lists nothing.
    EXPECT_EQ(DevServerScanner::parseOutput(QByteArray("p1\ncnode\nn*:3000\n")), QList<DevServer>{server(3000, "node", 1)});
    // A byte that is not valid UTF-8 anywhere in the output discards all of it.
    EXPECT_TRUE(DevServerScanner::parseOutput(QByteArray("p1\ncno\xff" "de\nn*:3000\n")).isEmpty());
    EXPECT_TRUE(DevServerScanner::parseOutput(std::nullopt).isEmpty());
    EXPECT_EQ(server(3000, "node", 1).url(), QUrl(QStringLiteral("http://localhost:3000")));
}

TEST(DevServerScanner, StopIgnoresServersWithoutAProcess)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // The runner returns one server whose pid is 0.
    DevServerScanner scanner(scheduler, [] { return std::optional<QByteArray>("p0\ncnode\nn*:3000\n"); });
    scanner.refresh();
    // refresh() delivers its result asynchronously, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return scanner.servers().size() == 1; }));
    scanner.stop(scanner.servers().first());
    // Stopping it leaves it listed and schedules no follow-up work.
    EXPECT_EQ(scanner.servers().size(), 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// --- tools ---------------------------------------------------------------------

#include "dev/DevUtilities.h"

#include <QClipboard>
#include <QGuiApplication>

TEST(DevUtilities, FormatsOnlyJsonObjectsAndArraysThroughTheClipboard)
{
    const struct {
        const char *name;
        const char *text;
        const char *formatted; // null: left untouched
    } cases[] = {
        {"sorted keys, slash kept", R"({"b":"https://x.dev/a","a":[1,2]})",
         "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": \"https://x.dev/a\"\n}"},
        {"array", "[true,null]", "[\n    true,\n    null\n]"},
        {"bare number", "42", nullptr},
        {"bare string", "\"text\"", nullptr},
        {"not JSON", "{a: 1}", nullptr},
        {"empty", "", nullptr},
    };
    DevUtilities tools;
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->setText(QString::fromUtf8(c.text));
        // formatClipboardJSON returns true only when it rewrote the clipboard: objects and arrays
        // get sorted keys, four-space indents and unescaped slashes, while bare values, invalid
        // JSON and empty text are left as they were.
        EXPECT_EQ(tools.formatClipboardJSON(), c.formatted != nullptr);
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(c.formatted ? c.formatted : c.text));
    }
    // Each channel from 0 to 1 becomes two hex digits: 30, 144 and 255 give 1E, 90 and FF.
    EXPECT_EQ(DevUtilities::hexCode(30 / 255.0, 144 / 255.0, 1.0), QStringLiteral("#1E90FF"));
}

TEST_F(BuildMonitorTest, RootsIncludeXcodesCustomFolderTheExtraSettingAndOurOwn)
{
    // The monitor was built in SetUp before these files existed, so derivedDataRoots must read the
    // preferences and settings when called.
    QDir().mkpath(home.filePath(QStringLiteral("Library/Preferences")));
    QFile prefs(home.filePath(QStringLiteral("Library/Preferences/com.apple.dt.Xcode.plist")));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write("<plist version=\"1.0\"><dict><key>IDECustomDerivedDataLocation</key><string>~/DD</string></dict></plist>");
    prefs.close();
    defaults.setValue(QStringLiteral("HalvioExtraDerivedDataRoot"), QStringLiteral("/srv/builds"));
    // Order: the default folder under HOME, the custom location with ~ expanded to HOME, the
    // extra-root setting, then Builds under the data folder.
    EXPECT_EQ(monitor->derivedDataRoots(),
              QStringList({home.filePath(QStringLiteral("Library/Developer/Xcode/DerivedData")), home.filePath(QStringLiteral("DD")),
                           QStringLiteral("/srv/builds"), data.filePath(QStringLiteral("Builds"))}));
}
