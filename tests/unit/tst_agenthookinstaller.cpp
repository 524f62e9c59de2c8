// The hook installer against realistic Claude Code and Codex configuration
// files in a temporary home; every config.toml written is read back by
// Python's TOML parser.
#include "agents/AgentHookInstaller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// Returns an empty array both when the file cannot be opened and when it is empty, so the tests
// below cannot tell a missing file from an empty one through this helper.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because the Claude and Codex folders do not exist in a fresh
// temporary home. A failed ASSERT inside this void helper ends only the helper, not the calling
// test.
void writeAll(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Throws on invalid JSON. Because Json is nlohmann's ordered_json, objects keep the key order of
// the text, which the key-order checks depend on.
Json parse(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

// Lists an object's keys in file order, so comparing two lists also checks that the installer kept
// the user's key order.
std::vector<std::string> keys(const Json &object)
{
    std::vector<std::string> list;
    for (auto it = object.begin(); it != object.end(); ++it)
        list.push_back(it.key());
    return list;
}

// The notify array of a config.toml as Python's tomllib reads it; fails the
// test when the file is not valid TOML.
QStringList tomlNotify(const QString &path)
{
    // Runs python3 with tomllib and prints the `notify` value as JSON. Anything other than a JSON
    // array on stdout, such as null for a missing key, yields an empty list.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import json, sys, tomllib\n"
                           "print(json.dumps(tomllib.load(open(sys.argv[1], 'rb')).get('notify')))"),
            path});
    // EXPECT rather than ASSERT, so a timeout or a TOML error is reported while the test goes on
    // to compare the list.
    EXPECT_TRUE(python.waitForFinished(20000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    QStringList notify;
    for (const QJsonValue &value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        notify.append(value.toString());
    return notify;
}

class InstallerTest : public ::testing::Test
{
protected:
    // Every test writes into this temporary home, so a folder that could not be created would make
    // each check meaningless.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    QString home(const QString &relative) const { return m_home.filePath(relative); }
    QByteArray fixture(const char *name) const
    {
        return readAll(QStringLiteral(HALVIO_FIXTURES "/agents/") + QString::fromLatin1(name));
    }

    QTemporaryDir m_home;
    // The installer takes the temporary folder as home, so both agents' configuration paths fall
    // inside it. The Paths folder is where its own files go; the special-characters test shows the
    // script's DIR line is built from it.
    AgentHookInstaller installer {m_home.path(), Paths(m_home.filePath(QStringLiteral(".local/share/com.morrowfen.halvioapp")))};
};

TEST_F(InstallerTest, ClaudeMergesIntoTheUsersSettingsAndUninstallTakesOnlyItsOwn)
{
    const QByteArray original = fixture("claude-settings.json");
    ASSERT_FALSE(original.isEmpty());
    writeAll(installer.claudeSettingsPath(), original);

    ASSERT_FALSE(installer.installClaude());
    EXPECT_EQ(readAll(installer.claudeBackupPath()), original);
    // The 0x7077 mask keeps the owner, group and other bits and drops Qt's separate user bits. The
    // expected value is 0x4000|0x2000|0x1000|0x40|0x10|0x4|0x1, which is mode 0755.
    EXPECT_EQ(QFileInfo(installer.scriptPath()).permissions() & 0x7077,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_TRUE(QFileInfo(installer.inboxFolder()).isDir());

    const QByteArray installedText = readAll(installer.claudeSettingsPath());
    // QJsonDocument would write "/" as "\/", so this catches output that did not come through the
    // order-keeping writer.
    EXPECT_FALSE(installedText.contains("\\/")) << "slashes are not escaped";
    const Json installed = parse(installedText);
    // The existing "hooks" key stays in its original place between "env" and "statusLine"; no key
    // is moved to the end.
    EXPECT_EQ(keys(installed),
        (std::vector<std::string> {"$schema", "model", "permissions", "env", "hooks", "statusLine", "includeCoAuthoredBy"}));
    const Json &hooks = installed["hooks"];
    // The fixture's own events come first, and the events the installer adds follow them.
    EXPECT_EQ(keys(hooks),
        (std::vector<std::string> {
            "PreToolUse", "PostToolUse", "Stop", "SessionStart", "UserPromptSubmit", "Notification", "SessionEnd"}));
    const Json originalJson = parse(original);
    EXPECT_EQ(installed["env"], originalJson["env"]);
    EXPECT_EQ(keys(installed["env"]), (std::vector<std::string> {"DISABLE_TELEMETRY", "ANTHROPIC_MODEL"}));
    EXPECT_EQ(hooks["PostToolUse"], originalJson["hooks"]["PostToolUse"]) << "other events are the user's";

    // The installer's entry is always the last in each event's list and holds exactly one command
    // hook. Only PreToolUse gets a `"*"` matcher.
    for (const QString &event : AgentHookInstaller::claudeEvents()) {
        SCOPED_TRACE(event.toStdString());
        const Json &list = hooks[event.toStdString()];
        const Json &own = list.back();
        EXPECT_EQ(own["hooks"],
            Json::array({Json {{"type", "command"}, {"command", installer.command(AgentKind::claude, event).toStdString()}}}));
        EXPECT_EQ(own.contains("matcher"), event == u"PreToolUse");
        if (event == u"PreToolUse") {
            EXPECT_EQ(own["matcher"], "*");
            // The stale entry of an older install is replaced, the user's kept first.
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0], originalJson["hooks"]["PreToolUse"][0]);
        } else if (event == u"Stop") {
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0], originalJson["hooks"]["Stop"][0]);
        } else {
            EXPECT_EQ(list.size(), 1u);
        }
    }
    EXPECT_EQ(installer.command(AgentKind::claude, QStringLiteral("Stop")),
        QStringLiteral("\"%1\" claude Stop").arg(installer.scriptPath()));

    // A second install changes nothing. The backup now equals the first install's output, because
    // a backup is taken before every write, not only the first.
    ASSERT_FALSE(installer.installClaude());
    EXPECT_EQ(parse(readAll(installer.claudeSettingsPath())), installed) << "installing twice adds nothing";
    EXPECT_EQ(readAll(installer.claudeBackupPath()), installedText) << "a fresh backup before each write";
    EXPECT_EQ(installer.installedState().value(AgentKind::claude), true);

    ASSERT_FALSE(installer.uninstallClaude());
    // The expected result is the original file minus its stale Halvio entry at index 1 of
    // PreToolUse. The events the installer added are removed completely.
    Json expected = originalJson;
    expected["hooks"]["PreToolUse"].erase(1); // the stale own entry goes too
    const Json removed = parse(readAll(installer.claudeSettingsPath()));
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(keys(removed), keys(originalJson));
    EXPECT_EQ(keys(removed["hooks"]), (std::vector<std::string> {"PreToolUse", "PostToolUse", "Stop"}));
    EXPECT_EQ(installer.installedState().value(AgentKind::claude), false);
}

TEST_F(InstallerTest, ClaudeWithoutSettingsAndUninstallOfTheLastHooks)
{
    ASSERT_FALSE(installer.installClaude());
    const Json installed = parse(readAll(installer.claudeSettingsPath()));
    EXPECT_EQ(keys(installed), std::vector<std::string> {"hooks"});
    // Six events: in the fixture test, "hooks" had seven keys, and PostToolUse was only the
    // user's.
    EXPECT_EQ(installed["hooks"].size(), 6u);
    EXPECT_FALSE(QFile::exists(installer.claudeBackupPath())) << "nothing to back up";

    ASSERT_FALSE(installer.uninstallClaude());
    // Uninstalling removes the now-empty event lists and then the empty "hooks" object, leaving
    // {}.
    EXPECT_EQ(parse(readAll(installer.claudeSettingsPath())), Json::object()) << "empty events and hooks are removed";

    // With no hooks object there is nothing to do and nothing is written.
    const QByteArray plain = "{\"model\": \"opus\"}";
    writeAll(installer.claudeSettingsPath(), plain);
    QFile::remove(installer.claudeBackupPath());
    // Settings without a "hooks" object are neither rewritten nor backed up.
    ASSERT_FALSE(installer.uninstallClaude());
    EXPECT_EQ(readAll(installer.claudeSettingsPath()), plain);
    EXPECT_FALSE(QFile::exists(installer.claudeBackupPath()));

    // An empty file counts as an empty object.
    writeAll(installer.claudeSettingsPath(), "");
    // An empty file is read as {}, so install succeeds and writes only "hooks".
    ASSERT_FALSE(installer.installClaude());
    EXPECT_EQ(keys(parse(readAll(installer.claudeSettingsPath()))), std::vector<std::string> {"hooks"});
}

TEST_F(InstallerTest, UnparseableClaudeSettingsAreLeftUntouched)
{
    // Each nested(n) has n levels counting the outer object: nested(3) is {"a":[[]]}. Depth 65 is
    // refused and 64 is accepted, so 64 is the limit.
    const auto nested = [](int depth) {
        return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    // The deep one once overflowed the stack while the hooks were merged in.
    const QByteArray cases[] = {"[1, 2, 3]", "{\"hooks\": {", "\"just a string\"", "{\"a\": 1} trailing", "\xff\xfe{}",
        nested(65), nested(100000)};
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.left(40).constData());
        writeAll(installer.claudeSettingsPath(), text);
        QFile::remove(installer.claudeBackupPath());
        // Install and uninstall both refuse each case with the same error. They leave the bytes
        // unchanged and write no backup.
        for (int uninstall = 0; uninstall < 2; ++uninstall) {
            const std::optional<InstallError> error = uninstall ? installer.uninstallClaude() : installer.installClaude();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, InstallError::Kind::unreadableSettings);
            EXPECT_EQ(error->description, QStringLiteral("~/.claude/settings.json isn't valid JSON, so it was left untouched."));
            EXPECT_EQ(readAll(installer.claudeSettingsPath()), text);
            EXPECT_FALSE(QFile::exists(installer.claudeBackupPath()));
        }
    }
    // Nesting as deep as allowed, and brackets inside strings, are fine.
    const QByteArray fine[] = {nested(64), "{\"a\": \"" + QByteArray(100, '[') + "\\\"{\"}"};
    // The second case puts 100 '[' and an escaped quote inside a string. Depth must be counted
    // outside strings only, or this would exceed 64.
    for (const QByteArray &text : fine) {
        SCOPED_TRACE(text.left(40).constData());
        writeAll(installer.claudeSettingsPath(), text);
        EXPECT_FALSE(installer.installClaude());
    }
}

// The settings file is a link into a dotfiles folder with mode 0600. The installer must write
// through the link to its target instead of replacing the link with a regular file.
TEST_F(InstallerTest, ALinkedSettingsFileStaysALinkAndKeepsItsMode)
{
    const QString target = home(QStringLiteral("dotfiles/claude.json"));
    writeAll(target, fixture("claude-settings.json"));
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QDir().mkpath(home(QStringLiteral(".claude")));
    ASSERT_TRUE(QFile::link(target, installer.claudeSettingsPath()));

    ASSERT_FALSE(installer.installClaude());
    EXPECT_TRUE(QFileInfo(installer.claudeSettingsPath()).isSymLink());
    EXPECT_TRUE(readAll(target).contains("halvio-agent-hook"));
    EXPECT_EQ(QFileInfo(target).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The backup copies the user's settings, so it gets the same owner-only mode as the target.
    EXPECT_EQ(QFileInfo(installer.claudeBackupPath()).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "the backup holds the same secrets";

    ASSERT_FALSE(installer.uninstallClaude());
    EXPECT_TRUE(QFileInfo(installer.claudeSettingsPath()).isSymLink());
    EXPECT_FALSE(readAll(target).contains("halvio-agent-hook"));
}

TEST_F(InstallerTest, CodexLineGoesFirstAndUninstallRestoresTheFile)
{
    const QByteArray original = fixture("codex-config.toml");
    ASSERT_TRUE(original.contains("[profiles.fast]"));
    const QString config = installer.codexConfigPath();
    writeAll(config, original);

    ASSERT_FALSE(installer.installCodex());
    const QByteArray installed = readAll(config);
    // The notify line goes before every other line. Placed after the fixture's [profiles.fast]
    // header, TOML would read it as a key of that table.
    EXPECT_EQ(installed, installer.codexLine().toUtf8() + original);
    EXPECT_EQ(installer.codexLine(), QStringLiteral("notify = [\"%1\", \"codex\", \"notify\"]\n").arg(installer.scriptPath()));
    EXPECT_EQ(tomlNotify(config), QStringList({installer.scriptPath(), QStringLiteral("codex"), QStringLiteral("notify")}));
    EXPECT_TRUE(QFileInfo(installer.scriptPath()).isExecutable());

    ASSERT_FALSE(installer.installCodex());
    EXPECT_EQ(readAll(config), installed) << "already installed";
    EXPECT_TRUE(installer.installedState().value(AgentKind::codex));

    ASSERT_FALSE(installer.uninstallCodex());
    // Uninstall removes exactly the added line, giving back the original bytes.
    EXPECT_EQ(readAll(config), original) << "blank lines and every other line kept in order";
    EXPECT_FALSE(installer.installedState().value(AgentKind::codex));

    // Without a config.toml: install creates it, uninstall of nothing is fine.
    QFile::remove(config);
    // Uninstall without a config.toml returns no error and does not create the file.
    ASSERT_FALSE(installer.uninstallCodex());
    EXPECT_FALSE(QFile::exists(config));
    ASSERT_FALSE(installer.installCodex());
    EXPECT_EQ(readAll(config), installer.codexLine().toUtf8());
    EXPECT_EQ(tomlNotify(config).size(), 3);
}

TEST_F(InstallerTest, CodexRefusesAUsersNotifyAndWhatItCannotRead)
{
    // A notify key that is indented or inside a table is still the user's. Install refuses it, and
    // invalid UTF-8 is reported as a file-system error.
    const struct {
        const char *name;
        QByteArray text;
        InstallError::Kind kind;
    } cases[] = {
        {"indented notify", "model = \"o3\"\n\t  notify = [\"say\"]\n", InstallError::Kind::codexNotifyAlreadySet},
        {"notify in a table", "[profiles.x]\nnotify = [\"say\", \"hi\"]\n", InstallError::Kind::codexNotifyAlreadySet},
        {"not UTF-8", "model = \"\xff\"\n", InstallError::Kind::fileSystem},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(installer.codexConfigPath(), c.text);
        const std::optional<InstallError> error = installer.installCodex();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        if (c.kind == InstallError::Kind::codexNotifyAlreadySet) {
            EXPECT_EQ(error->description,
                QStringLiteral("~/.codex/config.toml already has a `notify` command. Add the halvio hook to it by hand."));
        }
        // After a refused install, the file is unchanged, and uninstall also leaves it as it was
        // and returns no error.
        EXPECT_EQ(readAll(installer.codexConfigPath()), c.text);
        EXPECT_FALSE(installer.uninstallCodex());
        EXPECT_EQ(readAll(installer.codexConfigPath()), c.text);
    }
}

TEST_F(InstallerTest, OnlyRegularFilesOfConfigurationSizeAreRead)
{
    // A FIFO without a writer would block the reader for ever; a huge file would be read whole.
    QDir().mkpath(home(QStringLiteral(".claude")));
    QDir().mkpath(home(QStringLiteral(".codex")));
    // One pass replaces both configuration files with FIFOs, the other with files just over 4 MiB
    // that end in the installer's marker. The marker must not make either agent count as
    // installed.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "over 4 MB");
        for (const QString &path : {installer.claudeSettingsPath(), installer.codexConfigPath()}) {
            QFile::remove(path);
            if (fifo)
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else
                writeAll(path, "{}" + QByteArray(4 * 1024 * 1024, ' ') + AgentHookInstaller::marker().toUtf8());
        }
        const std::optional<InstallError> errors[] = {
            installer.installClaude(), installer.uninstallClaude(), installer.installCodex()};
        for (const std::optional<InstallError> &error : errors) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, InstallError::Kind::fileSystem);
        }
        EXPECT_FALSE(installer.uninstallCodex());
        EXPECT_EQ(installer.installedState(), (QMap<AgentKind, bool> {{AgentKind::claude, false}, {AgentKind::codex, false}}));
        EXPECT_EQ(QFileInfo(installer.claudeSettingsPath()).isFile(), !fifo);
        // 4 MiB of spaces, plus the 2 bytes of "{}", plus the marker's 17 bytes, proves nothing
        // was written. A FIFO reports size 0.
        EXPECT_EQ(QFileInfo(installer.codexConfigPath()).size(), fifo ? 0 : 4 * 1024 * 1024 + 2 + 17);
    }
}

TEST_F(InstallerTest, PathsWithShellAndTomlSpecialCharactersStayLiteral)
{
    // The data folder holds a single quote, double quotes, $HOME, backticks and a backslash, all
    // of which must reach TOML and the shell unchanged.
    const QString odd = home(QStringLiteral("it's a \"$HOME\" `x` \\ dir"));
    const AgentHookInstaller strange(m_home.path(), Paths(odd));
    ASSERT_FALSE(strange.installCodex());
    EXPECT_EQ(tomlNotify(strange.codexConfigPath()).value(0), strange.scriptPath());
    // The script sets DIR in single quotes, so each ' in the path becomes '\'' and the rest stays
    // literal.
    EXPECT_TRUE(strange.scriptText().contains(
        QStringLiteral("DIR='%1/AgentEvents'").arg(odd).replace(QStringLiteral("it's"), QStringLiteral("it'\\''s")).toUtf8()));

    // Claude Code runs the command through sh: the quoted path must name the script.
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + strange.command(AgentKind::claude, QStringLiteral("Stop"))});
    ASSERT_TRUE(sh.waitForFinished(10000));
    // printf '%s' prints its arguments with no separator. The output is the script path followed
    // by "claudeStop" only if the quoted path came through as a single word.
    EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), strange.scriptPath() + QStringLiteral("claudeStop"));
}

} // namespace
