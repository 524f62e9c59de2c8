/*
 * Runs the halvio binary and helper programs in a throwaway home directory with a private session
 * bus. The constructor points HOME and the XDG folders into a temporary directory and fixes the Qt
 * platform and update feed. start() then launches dbus-daemon and adds its address to the shared
 * environment. Every later run, cli, spawn and launch uses that environment, so start() has to
 * come first for children to reach the bus. Spawned processes are kept until destruction, then
 * killed ahead of the bus.
 */
#include "support/AppSandbox.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

// Starts from the caller's environment; the inserts below override only the keys that matter.
AppSandbox::AppSandbox(const QString &platform)
    : m_env(QProcessEnvironment::systemEnvironment())
{
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // Mode 0700, the owner-only access the XDG base directory spec asks of the runtime directory.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(m_home.filePath(QStringLiteral(".config")));
    QDir().mkpath(m_home.filePath(QStringLiteral(".local/share")));
    m_env.insert(QStringLiteral("HOME"), m_home.path());
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The update check never leaves the machine in tests: a loopback port
    // where nothing listens, unless a test serves its own feed.
    m_env.insert(QStringLiteral("HALVIO_APPCAST_URL"), QStringLiteral("http://127.0.0.1:9/appcast.xml"));
}

AppSandbox::~AppSandbox()
{
    for (auto &process : m_processes) {
        process->kill();
        process->waitForFinished();
    }
    // The bus is stopped last, after every process that used it has ended.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.kill();
        m_bus.waitForFinished();
    }
}

bool AppSandbox::start(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_home.isValid())
        return fail(QStringLiteral("no temporary home: ") + m_home.errorString());
    // --nofork keeps the daemon as this QProcess so kill() reaches it; --print-address=1 writes
    // the bus address to stdout, which is read below.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=" HALVIO_BUS_CONFIG), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted())
        return fail(QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString());
    if (!waitUntil([&] { return m_bus.canReadLine(); }))
        return fail(QStringLiteral("dbus-daemon printed no address"));
    // trimmed() drops the trailing newline of the printed address.
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return true;
}

AppSandbox::Result AppSandbox::run(const QString &program, const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.start(program, arguments);
    // The write channel is closed even without input, so a program reading stdin sees end of file.
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(15000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

AppSandbox::Result AppSandbox::cli(const QStringList &arguments) const
{
    return run(QStringLiteral(HALVIO_BINARY), arguments);
}

QJsonObject AppSandbox::state() const
{
    const Result result = cli({QStringLiteral("state")});
    // A non-zero exit or output that is not a JSON object both give an empty object, which
    // launch() treats as "not answering yet".
    return result.exitCode == 0 ? QJsonDocument::fromJson(result.out.toUtf8()).object() : QJsonObject();
}

QProcess *AppSandbox::spawn(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    // stderr goes straight to the test's output, while stdout stays readable through the QProcess.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    process->waitForStarted();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess *AppSandbox::launch()
{
    QProcess *app = spawn(QStringLiteral(HALVIO_BINARY), {});
    // Both conditions are needed: a running process that does not answer `state` yet is not ready,
    // for up to 15 s.
    const bool up = waitUntil([&] { return app->state() == QProcess::Running && !state().isEmpty(); }, 15000);
    return up ? app : nullptr;
}
