#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

// `halvio build` against real commands, watched by the running app.
class BuildEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        ASSERT_TRUE(m_sandbox.launch()) << "the app never answered";
    }

    QJsonObject xcode() { return m_sandbox.state().value(QStringLiteral("xcode")).toObject(); }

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
        EXPECT_TRUE(process.waitForFinished(20000));
        QElapsedTimer since;
        since.start();
        QJsonObject fresh;
        EXPECT_TRUE(waitUntil([&] {
            fresh = xcode().value(QStringLiteral("freshResult")).toObject();
            return !fresh.isEmpty();
        }, 5000));
        EXPECT_LT(since.elapsed(), 1000);
        return fresh;
    }

    AppSandbox m_sandbox;
};

TEST_F(BuildEndToEnd, ResultsAreAnnouncedAndTheCommandsStatusPassesThrough)
{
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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
    QDir(m_sandbox.home()).mkdir(QStringLiteral("engine"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_sandbox.environment());
    process->setWorkingDirectory(m_sandbox.homePath(QStringLiteral("engine")));
    process->start(QStringLiteral(HALVIO_BINARY), {QStringLiteral("build"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("4")});
    ASSERT_TRUE(process->waitForStarted());
    QElapsedTimer since;
    since.start();
    // Shown 1.5 s after the build began (each state query takes a moment).
    ASSERT_TRUE(waitUntil([&] { return xcode().value(QStringLiteral("isBuilding")).toBool(); }, 3900));
    EXPECT_LE(since.elapsed(), 2500);
    EXPECT_EQ(xcode().value(QStringLiteral("buildingProject")).toString(), QStringLiteral("engine"));
    const QJsonObject fresh = announced(*process);
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
    EXPECT_FALSE(xcode().value(QStringLiteral("isBuilding")).toBool());
}

TEST_F(BuildEndToEnd, InterruptCancelsAndAMissingCommandSays127)
{
    auto process = build({QStringLiteral("--name"), QStringLiteral("app"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("30")});
    // Once the command runs below the wrapper.
    ASSERT_TRUE(waitUntil([&] { return QDir(m_sandbox.homePath(QStringLiteral(".local/share/com.morrowfen.halvioapp/Builds")))
                                           .entryList({QStringLiteral(".building-*")}, QDir::Hidden | QDir::Files)
                                           .size() == 1; }));
    ::kill(pid_t(process->processId()), SIGINT);
    const QJsonObject fresh = announced(*process);
    EXPECT_EQ(process->exitCode(), 128 + SIGINT);
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));

    const AppSandbox::Result missing = m_sandbox.cli({QStringLiteral("build"), QStringLiteral("--"), QStringLiteral("no-such-compiler")});
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.err, QStringLiteral("halvio: no-such-compiler: command not found\n"));
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("build"), QStringLiteral("make")}).exitCode, 2);
}
