// Every file Halvio writes survives a crash of the writer and a full disk:
// the write-loop helper writes each kind of file through the app's own code
// while this test kills it with SIGKILL at random moments, or runs it in a
// small tmpfs of its own that it fills up.
#include "dev/BuildManifest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

struct Kind {
    const char *name;
    // The files the writer replaces, relative to its folder.
    QStringList files;
    // Bytes left free on the full disk: the settings' lock file fits, the
    // settings do not.
    int room = 0;
};

const Kind kinds[] = {
    {"atomic", {QStringLiteral("file.txt")}},
    {"settings", {QStringLiteral("halvio.conf")}, 4096},
    {"settings_small", {QStringLiteral("halvio.conf")}, 4096},
    {"shelf", {QStringLiteral("halvio.conf")}, 4096},
    {"alerts", {QStringLiteral("halvio.conf")}, 4096},
    {"reflect", {QStringLiteral("Reflect/reflect.json")}},
    {"claude",
        {QStringLiteral(".claude/settings.json"), QStringLiteral(".claude/settings.json.halvio-backup"),
            QStringLiteral("data/bin/halvio-agent-hook")}},
    {"codex", {QStringLiteral(".codex/config.toml"), QStringLiteral("data/bin/halvio-agent-hook")}},
    {"autostart", {QStringLiteral("config/autostart/com.morrowfen.halvioapp.desktop")}},
    {"manifest", {QString::fromLatin1(BuildManifest::relativePath)}},
};

void PrintTo(const Kind &kind, std::ostream *out)
{
    *out << kind.name;
}

std::string kindName(const ::testing::TestParamInfo<Kind> &info)
{
    return info.param.name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the helper to its end; its standard output, or a failure.
::testing::AssertionResult runHelper(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess helper;
    helper.start(QStringLiteral(WRITE_LOOP), arguments);
    if (!helper.waitForFinished(30000)) {
        helper.kill();
        helper.waitForFinished();
        return ::testing::AssertionFailure() << "write-loop " << arguments.join(u' ').toStdString() << " did not end";
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "write-loop " << arguments.join(u' ').toStdString() << " failed: " << helper.readAllStandardError().toStdString();
    if (output)
        *output = helper.readAllStandardOutput();
    return ::testing::AssertionSuccess();
}

class CrashSafeWrite : public ::testing::TestWithParam<Kind>
{
};

// After a kill at any moment, each file holds the whole of what one
// completed write (or the write under way) put there: never nothing, a cut
// file or a mix of two.
TEST_P(CrashSafeWrite, AKilledWriterLeavesTheOldOrTheNewFile)
{
    const Kind &kind = GetParam();
    const QString name = QString::fromLatin1(kind.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The contents of A and of B, as the same writer leaves them in the same
    // place once it has written each a few times (the first pass makes
    // what later ones only replace, such as a backup).
    QMap<QString, QSet<QByteArray>> allowed;
    const char *passes[] = {"A", "B", "A", "B"};
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_TRUE(runHelper({name, dir.path(), QStringLiteral("once"), QString::fromLatin1(passes[pass])}));
        for (const QString &file : kind.files) {
            ASSERT_TRUE(QFile::exists(dir.filePath(file))) << file.toStdString() << " was not written";
            if (pass >= 2)
                allowed[file].insert(readAll(dir.filePath(file)));
        }
    }
    const bool manifest = name == u"manifest";

    QRandomGenerator random(QRandomGenerator::global()->generate());
    SCOPED_TRACE(::testing::Message() << "random seed state " << random.generate());
    constexpr int rounds = 40;
    int completed = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(WRITE_LOOP), {name, dir.path(), QStringLiteral("loop")});
        ASSERT_TRUE(helper.waitForStarted(10000));
        // A random number of completed writes, then a random part of the
        // time one write takes, so kills fall all over a write.
        const int writes = int(random.bounded(2, 7));
        QByteArray output;
        QElapsedTimer sinceFirst;
        while (output.count('\n') < writes) {
            if (!helper.waitForReadyRead(10000))
                break;
            if (!sinceFirst.isValid())
                sinceFirst.start();
            output += helper.readAllStandardOutput();
        }
        ASSERT_GE(output.count('\n'), writes) << "the writer stopped: " << helper.readAllStandardError().toStdString();
        const qint64 perWrite = std::max<qint64>(sinceFirst.nsecsElapsed() / 1000 / (writes - 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(perWrite)));
        ::kill(pid_t(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished(10000));
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardError().toStdString();
        completed += int(output.count('\n'));

        for (const QString &file : kind.files) {
            const QByteArray contents = readAll(dir.filePath(file));
            if (manifest) {
                // Every write adds a build and drops the oldest: whole, the
                // index parses and holds its full count with A or B newest.
                const std::optional<XcodeBuildResult> newest = BuildManifest::latestResult(contents);
                ASSERT_TRUE(newest) << "round " << round << ": the build log index does not parse";
                EXPECT_TRUE(newest->scheme == u"A" || newest->scheme == u"B") << newest->scheme.toStdString();
                EXPECT_EQ(contents.count("<key>schemeIdentifier-schemeName</key>"), 100) << "round " << round;
            } else {
                ASSERT_TRUE(allowed[file].contains(contents))
                    << "round " << round << ": " << file.toStdString() << " holds " << contents.size()
                    << " bytes that are neither A nor B: " << contents.left(200).toStdString();
            }
        }
    }
    EXPECT_GE(completed, rounds);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashSafeWrite, ::testing::ValuesIn(kinds), kindName);

// Relative paths of every file below folder.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class FullDisk : public ::testing::TestWithParam<Kind>
{
};

// On a file system with no room for the new contents the write reports
// failure, every file keeps its old contents, and no temporary file is left.
TEST_P(FullDisk, AWriteThatDoesNotFitFailsAndLeavesTheOldFiles)
{
    const Kind &kind = GetParam();
    QTemporaryDir mountPoint;
    QTemporaryDir out;
    ASSERT_TRUE(mountPoint.isValid() && out.isValid());

    // A mount namespace of the helper's own: the tmpfs goes with it. As
    // root no user namespace is needed.
    QStringList arguments;
    if (::geteuid() != 0)
        arguments << QStringLiteral("-r");
    arguments << QStringLiteral("-m") << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\" && shift && exec \"$@\"") << QStringLiteral("sh")
              << mountPoint.path() << QStringLiteral(WRITE_LOOP) << QString::fromLatin1(kind.name) << mountPoint.path()
              << QStringLiteral("full") << out.path() << QString::number(kind.room);
    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), arguments);
    ASSERT_TRUE(unshare.waitForStarted(10000))
        << "unshare (util-linux) is needed to give the writer a small file system: " << unshare.errorString().toStdString();
    ASSERT_TRUE(unshare.waitForFinished(30000));
    const QByteArray output = unshare.readAllStandardOutput();
    ASSERT_EQ(unshare.exitCode(), 0) << "the writer could not run in a tmpfs of its own (unshare -m and mount): "
                                     << unshare.readAllStandardError().toStdString();

    EXPECT_TRUE(output.startsWith("new: failed ")) << "the write reported: " << output.toStdString();
    const QString before = out.filePath(QStringLiteral("before"));
    const QString after = out.filePath(QStringLiteral("after"));
    for (const QString &file : kind.files)
        ASSERT_TRUE(QFile::exists(before + u'/' + file)) << file.toStdString() << " was not written";
    const QStringList files = filesBelow(before);
    EXPECT_EQ(filesBelow(after), files) << "files were left behind or lost";
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(readAll(after + u'/' + file), readAll(before + u'/' + file));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDisk, ::testing::ValuesIn(kinds), kindName);

// `halvio config set` without the app says so when the settings file could
// not be written, and leaves it as it was.
TEST(FullDiskCommandLine, ConfigSetReportsAFailedWrite)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Set a value, fill the tmpfs but one page (the lock file's), set another.
    const QString script = QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 90\n"
                                          "XDG_CONFIG_HOME=\"$1\" \"$2\" config set hoverDelay 0.3 || exit 91\n"
                                          "head -c 1048576 /dev/zero > \"$1/filler\" 2>/dev/null\n"
                                          "truncate -s -4096 \"$1/filler\" || exit 92\n"
                                          "XDG_CONFIG_HOME=\"$1\" \"$2\" config set hoverDelay 0.5 && exit 93\n"
                                          "cat \"$1/com.morrowfen.halvioapp.conf\"\n");
    QStringList arguments;
    if (::geteuid() != 0)
        arguments << QStringLiteral("-r");
    arguments << QStringLiteral("-m") << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh")
              << config.path() << QStringLiteral(HALVIO_BINARY);
    QProcess unshare;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No app to reach: the command writes the file itself.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    unshare.setProcessEnvironment(environment);
    unshare.start(QStringLiteral("unshare"), arguments);
    ASSERT_TRUE(unshare.waitForStarted(10000)) << "unshare (util-linux) is needed: " << unshare.errorString().toStdString();
    ASSERT_TRUE(unshare.waitForFinished(30000));
    const std::string errors = unshare.readAllStandardError().toStdString();
    ASSERT_EQ(unshare.exitCode(), 0) << "exit " << unshare.exitCode() << ": " << errors;
    EXPECT_NE(errors.find("could not write"), std::string::npos) << errors;
    const QByteArray file = unshare.readAllStandardOutput();
    EXPECT_TRUE(file.contains("hoverDelay=0.3")) << file.toStdString();
}

} // namespace
