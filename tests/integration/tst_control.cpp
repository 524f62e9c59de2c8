// The real halvio binary on a private session bus: the control interface,
// the command line and single-instance hand-over.
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonObject>

#include <memory>

#include <csignal>

namespace {
// Each test gets a freshly started sandbox with its own private session bus, plus a connection of
// its own to that bus.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        // Qt hands back an existing connection when one of the same name is still registered.
        // TearDown drops the name, so each test's SetUp connects to its own new bus rather than to
        // the previous test's.
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("control-test")));
        ASSERT_TRUE(m_connection->isConnected());
    }

    void TearDown() override
    {
        // The connection object is released before its name is dropped from Qt's registry.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("control-test"));
    }

    // Asks the bus daemon for the process id that owns the app's name. It returns -1 when nobody
    // owns it, and -1 never equals a real process id.
    qint64 nameOwnerPid()
    {
        const auto reply = m_connection->interface()->servicePid(QStringLiteral("com.morrowfen.halvioapp"));
        return reply.isValid() ? qint64(reply.value()) : -1;
    }

    // Starts an instance and waits until it owns the bus name.
    QProcess *launch()
    {
        QProcess *app = m_sandbox.spawn(QStringLiteral(HALVIO_BINARY), {});
        // The check compares against this process's own id, so an older instance still holding the
        // name does not satisfy it. It allows 15 s. EXPECT is used because the helper must still
        // return the process.
        EXPECT_TRUE(waitUntil([&] { return nameOwnerPid() == app->processId(); }, 15000)) << "the app never took its bus name";
        return app;
    }

    // Reads only the "status" field from the sandbox's state JSON.
    QString status() { return m_sandbox.state().value(QStringLiteral("status")).toString(); }

    AppSandbox m_sandbox;
    std::unique_ptr<QDBusConnection> m_connection;
};
} // namespace

TEST_F(ControlTest, WithoutARunningInstanceTheCommandLineSaysSo)
{
    // A missing instance gives exit code 1. Bad arguments further down give 2, so the two cases
    // stay distinguishable.
    const AppSandbox::Result result = m_sandbox.cli({QStringLiteral("state")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("not running"))) << qPrintable(result.err);
}

TEST_F(ControlTest, CommandLineDrivesTheRunningApp)
{
    QProcess *app = launch();

    QJsonObject s = m_sandbox.state();
    EXPECT_EQ(s.value(QStringLiteral("status")).toString(), QStringLiteral("closed"));
    EXPECT_EQ(s.value(QStringLiteral("activity")).toString(), QStringLiteral("none"));
    // A fresh start reports 19 settings and a closed width of 197, which pins the default
    // preferences and geometry.
    EXPECT_EQ(s.value(QStringLiteral("settings")).toObject().size(), 19);
    EXPECT_EQ(s.value(QStringLiteral("closedSize")).toObject().value(QStringLiteral("width")).toDouble(), 197.0);

    EXPECT_EQ(m_sandbox.cli({QStringLiteral("open"), QStringLiteral("dev")}).exitCode, 0);
    s = m_sandbox.state();
    EXPECT_EQ(s.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
    EXPECT_EQ(s.value(QStringLiteral("tab")).toString(), QStringLiteral("dev"));

    // A bad tab changes nothing.
    const AppSandbox::Result bogus = m_sandbox.cli({QStringLiteral("open"), QStringLiteral("bogus")});
    // A bad tab and an unknown verb both give exit code 2. The tab stays "dev" from the earlier
    // open.
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_TRUE(bogus.err.contains(QStringLiteral("bogus"))) << qPrintable(bogus.err);
    EXPECT_EQ(m_sandbox.state().value(QStringLiteral("tab")).toString(), QStringLiteral("dev"));
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("frobnicate")}).exitCode, 2);

    EXPECT_EQ(m_sandbox.cli({QStringLiteral("close")}).exitCode, 0);
    EXPECT_EQ(status(), QStringLiteral("closed"));

    // The settings window closes the card and the app keeps running.
    m_sandbox.cli({QStringLiteral("open")});
    // The card was opened just before, and asking for settings leaves the status "closed".
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("settings")}).exitCode, 0);
    EXPECT_EQ(status(), QStringLiteral("closed"));

    EXPECT_EQ(m_sandbox.cli({QStringLiteral("quit")}).exitCode, 0);
    // Quit must end the process on its own, with exit code 0, within 10 s.
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(ControlTest, TheNewestInstanceWins)
{
    // Launching a second instance moves the bus name to the second one, because launch waits until
    // the owner's id matches the second process.
    QProcess *first = launch();
    QProcess *second = launch();
    // The older instance must then end on its own, and with a normal exit rather than a crash.
    ASSERT_TRUE(first->waitForFinished(10000)) << "the older instance kept running";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(nameOwnerPid(), second->processId());
    EXPECT_EQ(status(), QStringLiteral("closed"));
}

// A session that ends, Ctrl+C or a closed terminal quit Halvio as its Quit
// does: the event loop returns and everything it holds is written.
TEST_F(ControlTest, TerminationSignalsQuitLikeTheQuitCommand)
{
    // A new instance is launched for each signal because the previous one has ended. A process
    // killed by the signal's default action is reported as CrashExit, so NormalExit with code 0
    // shows the signal was handled as a quit.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QProcess *app = launch();
        ASSERT_EQ(::kill(pid_t(app->processId()), number), 0);
        ASSERT_TRUE(app->waitForFinished(10000)) << "the signal did not end the app";
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << "ended by the signal, not by quitting";
        EXPECT_EQ(app->exitCode(), 0);
    }
}
