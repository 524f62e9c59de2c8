#include "agents/AgentHookInstaller.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

// The script as a line of sh: single quotes make every character literal, a
// single quote itself is closed, escaped and reopened.
QString shellSingleQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("'") + quoted + QStringLiteral("'");
}

// Inside sh double quotes only $ ` " and \ keep a meaning; escape those.
QString shellDoubleQuoted(const QString &text)
{
    QString quoted;
    for (const QChar c : text) {
        if (c == u'$' || c == u'`' || c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return QStringLiteral("\"") + quoted + QStringLiteral("\"");
}

// A TOML basic string.
QString tomlString(const QString &text)
{
    QString quoted;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            quoted += u'\\';
            quoted += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        } else {
            quoted += c;
        }
    }
    return QStringLiteral("\"") + quoted + QStringLiteral("\"");
}

enum class ReadResult { ok, missing, failed };

// Larger configuration files are not read (real ones are a few kilobytes).
constexpr qint64 maxConfigSize = 4 * 1024 * 1024;

// Reads a whole regular file of at most maxConfigSize bytes; a missing one
// (or a dangling link) is not an error. A FIFO or device is never opened for
// reading in a way that could block.
ReadResult readFile(const QString &path, QByteArray *data, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::missing;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return ReadResult::failed;
    }
    struct stat info {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxConfigSize
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = S_ISREG(info.st_mode) ? QStringLiteral("it is larger than 4 MB") : QStringLiteral("it is not a regular file");
        return ReadResult::failed;
    }
    *data = file.read(maxConfigSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return ReadResult::failed;
    }
    if (data->size() > maxConfigSize) {
        *error = QStringLiteral("it is larger than 4 MB");
        return ReadResult::failed;
    }
    return ReadResult::ok;
}

std::optional<QString> decodeUtf8(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

InstallError couldNot(const QString &what, const QString &path, const QString &why)
{
    return InstallError::fileSystem(QStringLiteral("Couldn't %1 %2: %3").arg(what, QDir::toNativeSeparators(path), why));
}

std::optional<InstallError> makeFolder(const QString &path)
{
    if (QDir().mkpath(path))
        return std::nullopt;
    return couldNot(QStringLiteral("create the folder"), path, QStringLiteral("permission denied or not a folder"));
}

std::optional<InstallError> writeFile(const QString &path, const QByteArray &contents)
{
    QString error;
    if (writeFileAtomically(path, contents, &error))
        return std::nullopt;
    return couldNot(QStringLiteral("write"), path, error);
}

// True for a hook entry whose commands include one of Halvio's.
bool isOwnEntry(const Json &entry)
{
    if (!entry.is_object())
        return false;
    const auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !hooks->is_array())
        return false;
    const std::string marker = AgentHookInstaller::marker().toStdString();
    for (const Json &hook : *hooks) {
        if (!hook.is_object())
            continue;
        const auto command = hook.find("command");
        if (command != hook.end() && command->is_string() && command->get<std::string>().find(marker) != std::string::npos)
            return true;
    }
    return false;
}

// The entries of a hook list that are not Halvio's.
Json withoutOwnEntries(const Json &list)
{
    Json kept = Json::array();
    for (const Json &entry : list) {
        if (!isOwnEntry(entry))
            kept.push_back(entry);
    }
    return kept;
}

} // namespace

InstallError InstallError::unreadableSettings()
{
    return {Kind::unreadableSettings, QStringLiteral("~/.claude/settings.json isn't valid JSON, so it was left untouched.")};
}

InstallError InstallError::codexNotifyAlreadySet()
{
    return {Kind::codexNotifyAlreadySet,
        QStringLiteral("~/.codex/config.toml already has a `notify` command. Add the halvio hook to it by hand.")};
}

InstallError InstallError::fileSystem(const QString &description)
{
    return {Kind::fileSystem, description};
}

AgentHookInstaller::AgentHookInstaller(const QString &home, const Paths &paths)
    : m_home(home)
    , m_paths(paths)
{ }

QString AgentHookInstaller::marker()
{
    return QStringLiteral("halvio-agent-hook");
}

QStringList AgentHookInstaller::claudeEvents()
{
    return {QStringLiteral("SessionStart"), QStringLiteral("UserPromptSubmit"), QStringLiteral("PreToolUse"),
        QStringLiteral("Notification"), QStringLiteral("Stop"), QStringLiteral("SessionEnd")};
}

QString AgentHookInstaller::scriptPath() const
{
    return m_paths.binFolder() + QStringLiteral("/halvio-agent-hook");
}

QString AgentHookInstaller::inboxFolder() const
{
    return m_paths.agentEventsFolder();
}

QString AgentHookInstaller::claudeSettingsPath() const
{
    return m_home + QStringLiteral("/.claude/settings.json");
}

QString AgentHookInstaller::claudeBackupPath() const
{
    return claudeSettingsPath() + QStringLiteral(".halvio-backup");
}

QString AgentHookInstaller::codexConfigPath() const
{
    return m_home + QStringLiteral("/.codex/config.toml");
}

QByteArray AgentHookInstaller::scriptText() const
{
    const QStringList lines = {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Forwards agent events to the Halvio app. Installed by Halvio; safe to delete."),
        QStringLiteral("DIR=") + shellSingleQuoted(inboxFolder()),
        QStringLiteral("mkdir -p \"$DIR\" 2>/dev/null"),
        QStringLiteral("if [ -n \"$3\" ]; then PAYLOAD=\"$3\"; elif [ ! -t 0 ]; then PAYLOAD=$(cat); fi"),
        QStringLiteral("[ -z \"$PAYLOAD\" ] && PAYLOAD='{}'"),
        QStringLiteral("TMP=$(mktemp \"$DIR/.event.XXXXXX\") || exit 0"),
        QStringLiteral("printf '{\"agent\":\"%s\",\"event\":\"%s\",\"payload\":%s}' \"$1\" \"$2\" \"$PAYLOAD\" > \"$TMP\""),
        QStringLiteral("# Written under a hidden name, then renamed visible so the app never reads a partial file."),
        QStringLiteral("mv \"$TMP\" \"$DIR/event${TMP##*/.event}.json\""),
        QStringLiteral("exit 0"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

QString AgentHookInstaller::command(AgentKind agent, const QString &event) const
{
    return shellDoubleQuoted(scriptPath()) + u' ' + AgentEnums::toString(agent) + u' ' + event;
}

QString AgentHookInstaller::codexLine() const
{
    return QStringLiteral("notify = [%1, %2, %3]\n")
        .arg(tomlString(scriptPath()), tomlString(QStringLiteral("codex")), tomlString(QStringLiteral("notify")));
}

std::optional<InstallError> AgentHookInstaller::installScript() const
{
    if (auto error = makeFolder(m_paths.binFolder()))
        return error;
    if (auto error = makeFolder(inboxFolder()))
        return error;
    const QString path = scriptPath();
    // Executable from the moment it appears: a crash cannot leave a script the agents cannot run.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QString error;
    if (!writeFileAtomically(path, scriptText(), mode, &error))
        return couldNot(QStringLiteral("write"), path, error);
    return std::nullopt;
}

namespace {

// Whether JSON text nests arrays and objects at most `limit` deep; the text
// is not checked otherwise. Copying and writing a JSON value recurse once
// per level, so a deeper file would overflow the stack.
bool jsonDepthWithin(const QByteArray &data, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The Claude Code settings as an object, in the file's own key order. A
// missing or empty file is an empty object; one that exists but cannot be
// read is a file-system error (starting from nothing would wipe it).
// original receives the file's bytes as read, none when it is missing.
std::optional<InstallError> readClaudeSettings(const QString &path, Json *settings, std::optional<QByteArray> *original)
{
    QByteArray data;
    QString error;
    switch (readFile(path, &data, &error)) {
    case ReadResult::missing:
        *settings = Json::object();
        original->reset();
        return std::nullopt;
    case ReadResult::failed:
        return couldNot(QStringLiteral("read"), path, error);
    case ReadResult::ok:
        break;
    }
    *original = data;
    if (data.isEmpty()) {
        *settings = Json::object();
        return std::nullopt;
    }
    // Real settings nest five levels or so.
    constexpr int maxDepth = 64;
    if (!jsonDepthWithin(data, maxDepth))
        return InstallError::unreadableSettings();
    Json parsed = Json::parse(data.cbegin(), data.cend(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return InstallError::unreadableSettings();
    *settings = std::move(parsed);
    return std::nullopt;
}

// The backup holds exactly the bytes the new settings were made from, and
// replaces the previous backup in one step: a crash or a full disk leaves a
// whole backup, never none or a part.
std::optional<InstallError> writeClaudeSettings(const QString &home, const QString &path, const QString &backup,
    const std::optional<QByteArray> &original, const Json &settings)
{
    if (auto error = makeFolder(home + QStringLiteral("/.claude")))
        return error;
    if (original) {
        QString error;
        if (!writeFileAtomically(backup, *original, QFileInfo(path).permissions(), &error))
            return couldNot(QStringLiteral("back up"), path, error);
    }
    const std::string text = settings.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    return writeFile(path, QByteArray::fromStdString(text));
}

} // namespace

std::optional<InstallError> AgentHookInstaller::installClaude() const
{
    if (auto error = installScript())
        return error;
    Json settings;
    std::optional<QByteArray> original;
    if (auto error = readClaudeSettings(claudeSettingsPath(), &settings, &original))
        return error;

    Json hooks = Json::object();
    if (const auto found = settings.find("hooks"); found != settings.end() && found->is_object())
        hooks = *found;
    for (const QString &event : claudeEvents()) {
        const std::string key = event.toStdString();
        Json list = Json::array();
        // The user's entries stay in their order; Halvio's own go to the end.
        if (const auto found = hooks.find(key); found != hooks.end() && found->is_array())
            list = withoutOwnEntries(*found);
        Json entry = Json::object();
        if (event == u"PreToolUse")
            entry["matcher"] = "*";
        entry["hooks"] = Json::array({Json {{"type", "command"}, {"command", command(AgentKind::claude, event).toStdString()}}});
        list.push_back(std::move(entry));
        hooks[key] = std::move(list);
    }
    settings["hooks"] = std::move(hooks);
    return writeClaudeSettings(m_home, claudeSettingsPath(), claudeBackupPath(), original, settings);
}

std::optional<InstallError> AgentHookInstaller::uninstallClaude() const
{
    Json settings;
    std::optional<QByteArray> original;
    if (auto error = readClaudeSettings(claudeSettingsPath(), &settings, &original))
        return error;
    const auto found = settings.find("hooks");
    if (settings.empty() || found == settings.end() || !found->is_object())
        return std::nullopt;

    Json hooks = *found;
    std::vector<std::string> emptied;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        // A value that is not a list of entries is the user's own business.
        if (!it->is_array())
            continue;
        Json kept = withoutOwnEntries(*it);
        if (kept.empty())
            emptied.push_back(it.key());
        else
            *it = std::move(kept);
    }
    for (const std::string &key : emptied)
        hooks.erase(key);
    if (hooks.empty())
        settings.erase("hooks");
    else
        settings["hooks"] = std::move(hooks);
    return writeClaudeSettings(m_home, claudeSettingsPath(), claudeBackupPath(), original, settings);
}

namespace {

// config.toml as text; a missing file is empty text. One that exists but
// cannot be read as UTF-8 is an error: writing our line over nothing would
// wipe the user's configuration.
std::optional<InstallError> readCodexConfig(const QString &path, QString *text, bool *exists)
{
    QByteArray data;
    QString error;
    switch (readFile(path, &data, &error)) {
    case ReadResult::missing:
        *exists = false;
        text->clear();
        return std::nullopt;
    case ReadResult::failed:
        return couldNot(QStringLiteral("read"), path, error);
    case ReadResult::ok:
        break;
    }
    *exists = true;
    std::optional<QString> decoded = decodeUtf8(data);
    if (!decoded)
        return couldNot(QStringLiteral("read"), path, QStringLiteral("it is not UTF-8 text"));
    *text = std::move(*decoded);
    return std::nullopt;
}

} // namespace

std::optional<InstallError> AgentHookInstaller::installCodex() const
{
    if (auto error = installScript())
        return error;
    QString text;
    bool exists = false;
    if (auto error = readCodexConfig(codexConfigPath(), &text, &exists))
        return error;
    if (text.contains(marker()))
        return std::nullopt;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        qsizetype start = 0;
        while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t'))
            ++start;
        if (QStringView(line).mid(start).startsWith(u"notify"))
            return InstallError::codexNotifyAlreadySet();
    }
    if (auto error = makeFolder(m_home + QStringLiteral("/.codex")))
        return error;
    // First, so that it stays a top-level key ahead of any table header.
    return writeFile(codexConfigPath(), (codexLine() + text).toUtf8());
}

std::optional<InstallError> AgentHookInstaller::uninstallCodex() const
{
    QString text;
    bool exists = false;
    if (readCodexConfig(codexConfigPath(), &text, &exists) || !exists)
        return std::nullopt;
    QStringList lines = text.split(u'\n');
    lines.removeIf([](const QString &line) { return line.contains(marker()); });
    return writeFile(codexConfigPath(), lines.join(u'\n').toUtf8());
}

QMap<AgentKind, bool> AgentHookInstaller::installedState() const
{
    const auto holdsMarker = [](const QString &path) {
        QByteArray data;
        QString error;
        if (readFile(path, &data, &error) != ReadResult::ok)
            return false;
        const std::optional<QString> text = decodeUtf8(data);
        return text && text->contains(marker());
    };
    return {{AgentKind::claude, holdsMarker(claudeSettingsPath())}, {AgentKind::codex, holdsMarker(codexConfigPath())}};
}
