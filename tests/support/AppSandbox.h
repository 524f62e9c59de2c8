#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Runs the real halvio binary the way a user's session would, but sealed
// off: its own session bus (no service activation), a temporary home with
// XDG folders, and a chosen Qt platform. Everything it started ends with it.
class AppSandbox
{
public:
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    explicit AppSandbox(const QString &platform = QStringLiteral("offscreen"));
    ~AppSandbox();

    // Starts the session bus; false (with the reason) when it cannot.
    bool start(QString *error = nullptr);

    QString home() const { return m_home.path(); }
    QString homePath(const QString &relative) const { return m_home.filePath(relative); }
    QString busAddress() const { return m_address; }
    QProcessEnvironment &environment() { return m_env; }

    // A command-line run of halvio (or of another program) in the sandbox.
    Result cli(const QStringList &arguments) const;
    Result run(const QString &program, const QStringList &arguments, const QByteArray &input = {}) const;
    // `halvio state` as JSON; empty when the app does not answer.
    QJsonObject state() const;

    // Starts a program in the sandbox and keeps it until the sandbox ends.
    QProcess *spawn(const QString &program, const QStringList &arguments);
    // Starts the app and waits until it answers on the bus; null if it never does.
    QProcess *launch();

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_address;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
