#pragma once

#include "agents/AgentKind.h"
#include "base/Paths.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Why an install or removal failed; description is the text shown to the user.
struct InstallError {
    enum class Kind {
        unreadableSettings,
        codexNotifyAlreadySet,
        fileSystem,
    };
    Kind kind = Kind::fileSystem;
    QString description;

    static InstallError unreadableSettings();
    static InstallError codexNotifyAlreadySet();
    static InstallError fileSystem(const QString &description);
};

// Puts the hook script on disk and registers it with Claude Code
// (~/.claude/settings.json) and Codex (~/.codex/config.toml), and takes the
// registration out again. Merges into what is there, recognises its own
// entries by the marker, never rewrites a file it cannot read or parse, and
// backs up the Claude Code settings before each write. Each operation returns
// none on success.
class AgentHookInstaller
{
public:
    AgentHookInstaller(const QString &home, const Paths &paths);

    // Any hook entry or configuration line holding this text is Halvio's.
    static QString marker();
    // The Claude Code hook events registered, in order.
    static QStringList claudeEvents();

    QString scriptPath() const;
    QString inboxFolder() const;
    QString claudeSettingsPath() const;
    QString claudeBackupPath() const;
    QString codexConfigPath() const;

    // The hook script, with the inbox folder written in.
    QByteArray scriptText() const;
    // The command line Claude Code runs for one hook event.
    QString command(AgentKind agent, const QString &event) const;
    // The `notify = [...]` line for config.toml, newline included.
    QString codexLine() const;

    std::optional<InstallError> installScript() const;
    std::optional<InstallError> installClaude() const;
    std::optional<InstallError> uninstallClaude() const;
    std::optional<InstallError> installCodex() const;
    std::optional<InstallError> uninstallCodex() const;

    // Whether each agent's configuration file holds the marker; a file that
    // cannot be read as UTF-8 text counts as not installed.
    QMap<AgentKind, bool> installedState() const;

private:
    QString m_home;
    Paths m_paths;
};
