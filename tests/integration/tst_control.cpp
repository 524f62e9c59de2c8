// The real halvio binary on a private session bus: the control interface,
// the command line and single-instance hand-over.
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {
const QString serviceName = QStringLiteral("com.morrowfen.halvioapp");

struct CliResult {
    int exitCode;
    QString out;
    QString err;
};

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=" HALVIO_BUS_CONFIG), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted()) << "dbus-daemon is missing";
        ASSERT_TRUE(waitUntil([&] { return m_bus.canReadLine(); }));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("control-test")));
        ASSERT_TRUE(m_connection->isConnected());
    }

    void TearDown() override
    {
        for (auto &app : m_apps) {
            app->kill();
            app->waitForFinished();
        }
        m_connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("control-test"));
        m_bus.kill();
        m_bus.waitForFinished();
    }

    CliResult cli(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(HALVIO_BINARY), arguments);
        process.waitForFinished(15000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QJsonObject state()
    {
        const CliResult result = cli({QStringLiteral("state")});
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        return QJsonDocument::fromJson(result.out.toUtf8()).object();
    }

    qint64 nameOwnerPid()
    {
        const auto reply = m_connection->interface()->servicePid(serviceName);
        return reply.isValid() ? qint64(reply.value()) : -1;
    }

    // Starts an instance and waits until it owns the bus name.
    QProcess *launch()
    {
        auto app = std::make_unique<QProcess>();
        app->setProcessEnvironment(m_env);
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->start(QStringLiteral(HALVIO_BINARY), {});
        QProcess *raw = app.get();
        m_apps.push_back(std::move(app));
        EXPECT_TRUE(raw->waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return nameOwnerPid() == raw->processId(); }, 15000)) << "the app never took its bus name";
        return raw;
    }

    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_address;
    QProcessEnvironment m_env;
    std::unique_ptr<QDBusConnection> m_connection;
    std::vector<std::unique_ptr<QProcess>> m_apps;
};
} // namespace

TEST_F(ControlTest, WithoutARunningInstanceTheCommandLineSaysSo)
{
    const CliResult result = cli({QStringLiteral("state")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("not running"))) << qPrintable(result.err);
}

TEST_F(ControlTest, CommandLineDrivesTheRunningApp)
{
    QProcess *app = launch();

    QJsonObject s = state();
    EXPECT_EQ(s.value(QStringLiteral("status")).toString(), QStringLiteral("closed"));
    EXPECT_EQ(s.value(QStringLiteral("activity")).toString(), QStringLiteral("none"));
    EXPECT_EQ(s.value(QStringLiteral("settings")).toObject().size(), 18);
    EXPECT_EQ(s.value(QStringLiteral("closedSize")).toObject().value(QStringLiteral("width")).toDouble(), 197.0);

    EXPECT_EQ(cli({QStringLiteral("open"), QStringLiteral("dev")}).exitCode, 0);
    s = state();
    EXPECT_EQ(s.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
    EXPECT_EQ(s.value(QStringLiteral("tab")).toString(), QStringLiteral("dev"));

    // A bad tab changes nothing.
    const CliResult bogus = cli({QStringLiteral("open"), QStringLiteral("bogus")});
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_TRUE(bogus.err.contains(QStringLiteral("bogus"))) << qPrintable(bogus.err);
    EXPECT_EQ(state().value(QStringLiteral("tab")).toString(), QStringLiteral("dev"));
    EXPECT_EQ(cli({QStringLiteral("frobnicate")}).exitCode, 2);

    EXPECT_EQ(cli({QStringLiteral("close")}).exitCode, 0);
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("closed"));

    // The settings window closes the card and the app keeps running.
    cli({QStringLiteral("open")});
    EXPECT_EQ(cli({QStringLiteral("settings")}).exitCode, 0);
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("closed"));

    EXPECT_EQ(cli({QStringLiteral("quit")}).exitCode, 0);
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(ControlTest, TheNewestInstanceWins)
{
    QProcess *first = launch();
    QProcess *second = launch();
    ASSERT_TRUE(first->waitForFinished(10000)) << "the older instance kept running";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(nameOwnerPid(), second->processId());
    EXPECT_EQ(state().value(QStringLiteral("status")).toString(), QStringLiteral("closed"));
}
