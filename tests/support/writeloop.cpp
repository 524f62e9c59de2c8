// Writes one of the files Halvio keeps through the app's own code, for the
// crash-safety tests. Every kind has two contents, A and B, each large
// enough that a write takes several system calls.
//
//   write-loop KIND FOLDER once A|B    write A or B once
//   write-loop KIND FOLDER loop        write A, B, A, ... printing the count
//                                      after each completed write
//   write-loop KIND FOLDER full OUT ROOM
//                                      FOLDER is an empty small tmpfs: write
//                                      A, copy the files to OUT/before, fill
//                                      the tmpfs but ROOM bytes, try B, print
//                                      "new: ok" or "new: failed <why>", copy
//                                      the files to OUT/after
#include "agents/AgentHookInstaller.h"
#include "alerts/AlertManager.h"
#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Paths.h"
#include "base/Scheduler.h"
#include "dev/BuildManifest.h"
#include "reflect/ReflectStore.h"
#include "settings/LaunchAtLogin.h"
#include "shelf/ShelfManager.h"
#include "support/FakeFeedback.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Lines of text of about `bytes` bytes, distinct for each letter.
QString filler(QChar letter, int bytes)
{
    QString text;
    for (int line = 0; text.size() < bytes; ++line)
        text += QString(60, letter) + QString::number(line) + u'\n';
    return text;
}

// A's and B's sizes differ, so a cut file cannot pass for either.
int sizeOf(bool a)
{
    return a ? 48 * 1024 : 36 * 1024;
}

QChar letterOf(bool a)
{
    return a ? u'A' : u'B';
}

// One kind of file: write(a) writes A or B through the app's code and says
// whether it reported success; why holds the reason otherwise.
class Writer
{
public:
    virtual ~Writer() = default;
    virtual bool write(bool a, QString *why) = 0;
};

class AtomicWriter final : public Writer
{
public:
    explicit AtomicWriter(const QString &folder)
        : m_path(folder + QStringLiteral("/file.txt"))
    {
    }
    bool write(bool a, QString *why) override
    {
        return writeFileAtomically(m_path, filler(letterOf(a), sizeOf(a)).toUtf8(), why);
    }

private:
    QString m_path;
};

// The INI user defaults: a value as large as a long shelf or rule list, or
// a small one as most settings files are.
class SettingsWriter final : public Writer
{
public:
    SettingsWriter(const QString &folder, bool small)
        : m_defaults(folder + QStringLiteral("/halvio.conf"))
        , m_small(small)
    {
    }
    bool write(bool a, QString *why) override
    {
        if (m_defaults.setValue(QStringLiteral("note"), filler(letterOf(a), m_small ? sizeOf(a) / 64 : sizeOf(a))))
            return true;
        *why = QStringLiteral("the settings were not stored");
        return false;
    }

private:
    SettingsDefaults m_defaults;
    bool m_small;
};

class ShelfWriter final : public Writer
{
public:
    explicit ShelfWriter(const QString &folder)
        : m_defaults(folder + QStringLiteral("/halvio.conf"))
        , m_shelf(&m_defaults)
    {
    }
    bool write(bool a, QString *why) override
    {
        QList<QUrl> items;
        for (int i = 0; i < (a ? 600 : 450); ++i)
            items.append(QUrl::fromLocalFile(QStringLiteral("/home/user/Documents/%1-report-%2.pdf").arg(letterOf(a)).arg(i)));
        const quint64 failed = m_defaults.failedWrites();
        m_shelf.setItems(items);
        m_shelf.save();
        if (m_defaults.failedWrites() == failed)
            return true;
        *why = QStringLiteral("the shelf was not stored");
        return false;
    }

private:
    SettingsDefaults m_defaults;
    ShelfManager m_shelf;
};

class AlertsWriter final : public Writer
{
public:
    explicit AlertsWriter(const QString &folder)
        : m_defaults(folder + QStringLiteral("/halvio.conf"))
        , m_settings(m_defaults)
        , m_scheduler(m_clock)
        , m_alerts(&m_settings, &m_defaults, m_clock, m_scheduler, m_feedback, nullptr)
    {
    }
    bool write(bool a, QString *why) override
    {
        if (m_alerts.rules().isEmpty())
            m_alerts.addRule();
        AlertRule rule = m_alerts.rules().constFirst();
        rule.keywords = filler(letterOf(a), sizeOf(a)).replace(u'\n', QStringLiteral(", "));
        const quint64 failed = m_defaults.failedWrites();
        m_alerts.update(rule);
        if (m_defaults.failedWrites() == failed)
            return true;
        *why = QStringLiteral("the rules were not stored");
        return false;
    }

private:
    SettingsDefaults m_defaults;
    AppSettings m_settings;
    ManualClock m_clock;
    ManualScheduler m_scheduler;
    FakeFeedback m_feedback;
    AlertManager m_alerts;
};

// reflect.json, written when the store's save delay has passed.
class ReflectWriter final : public Writer
{
public:
    explicit ReflectWriter(const QString &folder)
        : m_scheduler(m_clock)
        , m_store(folder + QStringLiteral("/Reflect"), m_clock, m_scheduler)
    {
    }
    bool write(bool a, QString *why) override
    {
        m_store.setTodaysGratitude(filler(letterOf(a), sizeOf(a)));
        m_scheduler.advance(ReflectStore::saveDelay);
        if (m_store.saveError().isEmpty())
            return true;
        *why = m_store.saveError();
        return false;
    }

private:
    ManualClock m_clock;
    ManualScheduler m_scheduler;
    ReflectStore m_store;
};

// The user's own settings, large, that the installer merges into.
QByteArray claudeUserSettings()
{
    QByteArray text = "{\n  \"permissions\": {\n    \"allow\": [\n";
    for (int i = 0; i < 700; ++i)
        text += "      \"Bash(npm run script-number-" + QByteArray::number(i) + ")\",\n";
    return text + "      \"Read\"\n    ]\n  }\n}\n";
}

QByteArray codexUserConfig()
{
    QByteArray text = "model = \"o3\"\n";
    for (int i = 0; i < 600; ++i)
        text += "\n[projects.\"/home/user/src/project-" + QByteArray::number(i) + "\"]\ntrust_level = \"trusted\"\n";
    return text;
}

// Claude Code's settings.json or Codex's config.toml: A has Halvio's hook
// installed, B not.
class HookWriter final : public Writer
{
public:
    HookWriter(const QString &folder, AgentKind agent)
        : m_installer(folder, Paths(folder + QStringLiteral("/data")))
        , m_agent(agent)
    {
        const bool claude = agent == AgentKind::claude;
        const QString config = claude ? m_installer.claudeSettingsPath() : m_installer.codexConfigPath();
        if (!QFileInfo::exists(config)) {
            QDir().mkpath(QFileInfo(config).absolutePath());
            writeFileAtomically(config, claude ? claudeUserSettings() : codexUserConfig());
        }
    }
    bool write(bool a, QString *why) override
    {
        const bool claude = m_agent == AgentKind::claude;
        const std::optional<InstallError> error = a ? (claude ? m_installer.installClaude() : m_installer.installCodex())
                                                    : (claude ? m_installer.uninstallClaude() : m_installer.uninstallCodex());
        if (error)
            *why = error->description;
        return !error;
    }

private:
    AgentHookInstaller m_installer;
    AgentKind m_agent;
};

// The autostart entry, for two programs with long paths.
class AutostartWriter final : public Writer
{
public:
    explicit AutostartWriter(const QString &folder)
        : m_folder(folder)
    {
    }
    bool write(bool a, QString *why) override
    {
        const QString program = QStringLiteral("/opt/") + QString(3000, letterOf(a)) + QStringLiteral("/halvio");
        return AutostartLoginItem(m_folder + QStringLiteral("/config"), program).setEnabled(true, why);
    }

private:
    QString m_folder;
};

// A build log index holding its full count of builds; A and B differ in
// the newest build's name.
class ManifestWriter final : public Writer
{
public:
    static constexpr int keep = 100;
    explicit ManifestWriter(const QString &folder)
        : m_path(folder + u'/' + QString::fromLatin1(BuildManifest::relativePath))
    {
        const bool fresh = !QFileInfo::exists(m_path);
        for (int i = 0; fresh && i < keep; ++i)
            append(QStringLiteral("Earlier"), nullptr);
    }
    bool write(bool a, QString *why) override { return append(QString(letterOf(a)), why); }

private:
    // Each build ends after the one before, in this run or an earlier one.
    bool append(const QString &scheme, QString *why)
    {
        m_stopped = std::max(QDateTime::currentDateTimeUtc(), m_stopped.addMSecs(1));
        return BuildManifest::appendEntry(
            m_path, {scheme, m_stopped.addSecs(-30), m_stopped, 1, 2, QStringLiteral("E")}, keep, why);
    }
    QString m_path;
    QDateTime m_stopped = QDateTime::currentDateTimeUtc();
};

std::unique_ptr<Writer> makeWriter(const QString &kind, const QString &folder)
{
    if (kind == u"atomic")
        return std::make_unique<AtomicWriter>(folder);
    if (kind == u"settings" || kind == u"settings_small")
        return std::make_unique<SettingsWriter>(folder, kind == u"settings_small");
    if (kind == u"shelf")
        return std::make_unique<ShelfWriter>(folder);
    if (kind == u"alerts")
        return std::make_unique<AlertsWriter>(folder);
    if (kind == u"reflect")
        return std::make_unique<ReflectWriter>(folder);
    if (kind == u"claude")
        return std::make_unique<HookWriter>(folder, AgentKind::claude);
    if (kind == u"codex")
        return std::make_unique<HookWriter>(folder, AgentKind::codex);
    if (kind == u"autostart")
        return std::make_unique<AutostartWriter>(folder);
    if (kind == u"manifest")
        return std::make_unique<ManifestWriter>(folder);
    return nullptr;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &why)
{
    std::fprintf(stderr, "write-loop: %s\n", qPrintable(why));
    return 2;
}

// Takes every free block of the tmpfs that holds folder but `room` bytes
// (whole pages: tmpfs counts its size in pages).
bool fill(const QString &folder, qint64 room)
{
    const int fd
        = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(4096, 'x');
    qint64 size = 0;
    ssize_t written = 0;
    while ((written = ::write(fd, page.constData(), size_t(page.size()))) > 0)
        size += written;
    const bool full = written < 0 && errno == ENOSPC && ::ftruncate(fd, off_t(size - room)) == 0;
    ::close(fd);
    return full;
}

// Copies every file below from (but the filler) to the same place below to.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(from).relativeFilePath(path);
        if (relative == u"filler")
            continue;
        const QString target = to + u'/' + relative;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return QDir().mkpath(to);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return fail(QStringLiteral("usage: write-loop KIND FOLDER once A|B | loop | full OUT ROOM"));
    const QString kind = args.at(1);
    const QString folder = args.at(2);
    const QString mode = args.at(3);
    const std::unique_ptr<Writer> writer = makeWriter(kind, folder);
    if (!writer)
        return fail(QStringLiteral("unknown kind %1").arg(kind));
    QString why;

    if (mode == u"once" && args.size() == 5) {
        if (!writer->write(args.at(4) == u"A", &why))
            return fail(why);
        return 0;
    }
    if (mode == u"loop") {
        // Bounded, so a loop nobody kills still ends.
        for (int count = 1; count <= 1000; ++count) {
            if (!writer->write(count % 2 == 1, &why))
                return fail(why);
            say(QByteArray::number(count));
        }
        return 0;
    }
    if (mode == u"full" && args.size() == 6) {
        const QString out = args.at(4);
        if (!writer->write(true, &why))
            return fail(QStringLiteral("the first write failed: ") + why);
        if (!copyTree(folder, out + QStringLiteral("/before")))
            return fail(QStringLiteral("cannot copy the files"));
        if (!fill(folder, args.at(5).toLongLong()))
            return fail(QStringLiteral("cannot fill %1").arg(folder));
        why.clear();
        const bool ok = writer->write(false, &why);
        say(ok ? QByteArray("new: ok") : "new: failed " + why.toUtf8());
        if (!copyTree(folder, out + QStringLiteral("/after")))
            return fail(QStringLiteral("cannot copy the files"));
        return 0;
    }
    return fail(QStringLiteral("unknown mode %1").arg(mode));
}
