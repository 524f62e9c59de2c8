// Updates over real HTTP from a feed server of the test's own with the
// notification seen on a private bus; `halvio config` and `halvio update
// check` against the real app; and the Debian package.
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "settings/UpdateChannels.h"
#include "settings/UpdateManager.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace {

// Builds a one-item RSS appcast. %1 is the machine version, which the manager compares with the
// current "10" passed in the fixture's manager(). %2 goes into the title, the item link and the
// short version string. For example, feed("11", "0.3.1") is newer, and its link ends in /0.3.1,
// which is the page the first test expects to be opened.
QByteArray feed(const QString &version, const QString &shortVersion)
{
    return QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\" "
                          "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                          "<item><title>Halvio %2</title><link>https://morrowfen.com/halvio/%2</link>"
                          "<sparkle:version>%1</sparkle:version><sparkle:shortVersionString>%2</sparkle:shortVersionString>"
                          "</item></channel></rss>")
        .arg(version, shortVersion)
        .toUtf8();
}

// Answers every request with one body, over HTTP/1.0 on loopback.
class FeedServer : public QObject
{
public:
    // Listens on a free loopback port. Each readyRead appends to the shared m_request buffer. Once
    // the header block is complete, the server counts the request and, unless silent, writes the
    // whole reply and closes.
    FeedServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued sockets, so the loop drains
            // them all.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so this handler goes away with the socket
                // after deleteLater.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // A request counts only once the blank line ending the headers has arrived.
                    // Partial reads stay buffered until then.
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    // The buffer is cleared before the silent check, so a silent server still
                    // starts the next request fresh.
                    m_request.clear();
                    // The request is counted before the silent check, so a fetcher that gets no
                    // answer is still seen to have asked.
                    ++requests;
                    if (silent)
                        return;
                    // Content-Length tells the client where the body ends. This lets an oversized
                    // body be refused by its declared size or its bytes.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // HTTP/1.0 has no keep-alive here, so closing right after the write marks the
                    // end of the reply.
                    socket->disconnectFromHost();
                });
                // Each socket frees itself once the peer or the server disconnects.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // This is a non-fatal check because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }
    // The port is the one the OS chose in listen(). Before a successful listen it would be 0.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort())); }

    // The reply body sent for every request. Tests may change it between checks.
    QByteArray body;
    // Counts complete header blocks received, whether answered or not.
    int requests = 0;
    // Takes the request and never answers.
    bool silent = false;

private:
    // Parented to nothing but owned by value, so it stops listening when the FeedServer is
    // destroyed.
    QTcpServer m_server;
    QByteArray m_request;
};

// org.freedesktop.Notifications as a desktop shell serves it, keeping what
// it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One record per Notify call, kept in call order.
    struct Shown {
        QString summary;
        QStringList actions;
    };
    QList<Shown> shown;

public Q_SLOTS:
    // The parameters follow the notification interface's Notify order: app name, replaced id,
    // icon, summary, body, actions, hints and timeout. Only summary and actions are kept. The
    // returned id is the new count, so the first notification gets id 1, which the ActionInvoked
    // signal in the first test relies on.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &, const QStringList &actions,
                const QVariantMap &, int)
    {
        shown.append({summary, actions});
        return uint(shown.size());
    }
    // Answers a capabilities query with "actions" and "body", as a shell that can show buttons
    // would.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

// Runs a private bus from the sandbox. A "daemon" connection owns the notification service and a
// "client" connection is the one the update notifier uses, so calls and signals really cross the
// bus between two peers.
class UpdatesLiveTest : public ::testing::Test
{
protected:
    // The sandbox must start first, because its bus address is needed by both connections. A
    // failed start aborts the test with the sandbox's error text.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        // The connection names are kept so TearDown can disconnect them by the same names.
        m_daemon = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("daemon")));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("client")));
        // The object is exported at the standard path before the well-known name is claimed, so
        // any call routed to the name finds the slots.
        ASSERT_TRUE(m_daemon->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_daemon->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // The held connection copies are dropped before disconnectFromBus, so the named connections
    // are not kept alive by this fixture into the next test.
    void TearDown() override
    {
        m_daemon.reset();
        m_client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("daemon"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Each call builds a fresh manager with the current version "10", the fixture's manual clock
    // and scheduler, and a fetcher that runs the app binary as a helper process. Its notifier
    // records into opened every page it is asked to open.
    std::unique_ptr<UpdateManager> manager(const QUrl &url)
    {
        // The lambda captures this, so the notifier must not outlive the fixture.
        auto notifier = std::make_unique<DBusUpdateNotifier>(*m_client, [this](const QUrl &page) { opened.append(page); });
        return std::make_unique<UpdateManager>(defaults, clock, scheduler, UpdateManager::Config {url, QStringLiteral("10")},
                                               std::make_unique<ProcessAppcastFetcher>(QStringLiteral(HALVIO_BINARY)),
                                               std::move(notifier));
    }

    bool check(UpdateManager &updates)
    {
        // The spy is attached before the call so that a checkFinished emitted synchronously is not
        // missed.
        QSignalSpy finished(&updates, &UpdateManager::checkFinished);
        updates.checkForUpdates();
        // Succeeds only when exactly one checkFinished arrives within 15 seconds. A second
        // emission before the wait ends would also fail it.
        return waitUntil([&] { return finished.size() == 1; }, 15000);
    }

    AppSandbox m_sandbox;
    std::unique_ptr<QDBusConnection> m_daemon;
    std::unique_ptr<QDBusConnection> m_client;
    FakeNotifications m_notifications;
    // In-memory defaults, so nothing the manager stores reaches a file.
    MemoryDefaults defaults;
    ManualClock clock;
    // Constructed from clock, which is declared above it and so is initialized first.
    ManualScheduler scheduler {clock};
    QList<QUrl> opened;
};

// Feed version 11 is newer than the manager's 10, so the check must produce both an available
// version and a notification.
TEST_F(UpdatesLiveTest, ANewerFeedShowsANotificationThatOpensTheReleasePage)
{
    FeedServer server;
    server.body = feed(QStringLiteral("11"), QStringLiteral("0.3.1"));
    const auto updates = manager(server.url());
    ASSERT_TRUE(check(*updates));
    // A single check makes exactly one HTTP request through the helper process.
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(updates->availableVersion(), QStringLiteral("0.3.1"));
    // The notification travels over the bus asynchronously after the check finishes, so the test
    // waits for it.
    ASSERT_TRUE(waitUntil([&] { return m_notifications.shown.size() == 1; }));
    EXPECT_TRUE(m_notifications.shown.first().summary.contains(QStringLiteral("0.3.1")));
    // The first action key is what ActionInvoked will carry back.
    EXPECT_EQ(m_notifications.shown.first().actions.value(0), QStringLiteral("open"));

    // The user presses the button: the release page opens, once.
    QDBusMessage invoked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("ActionInvoked"));
    // Id 1 is what FakeNotifications::Notify returned for the first notification, and "open" is
    // the action key seen above.
    invoked << uint(1) << QStringLiteral("open");
    // Sent from the daemon connection, as the shell would emit it, so the client's notifier
    // receives it as a bus signal.
    ASSERT_TRUE(m_daemon->send(invoked));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    // The opened page is the item link from the feed with short version 0.3.1.
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://morrowfen.com/halvio/0.3.1")));
}

// None of these cases may produce an available version or a notification, yet each must still
// record the time of the check.
TEST_F(UpdatesLiveTest, SameOlderMalformedAndUnreachableFeedsChangeOnlyLastChecked)
{
    FeedServer server;
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"same", feed(QStringLiteral("10"), QStringLiteral("0.3.0"))},
        {"older", feed(QStringLiteral("9"), QStringLiteral("0.2.9"))},
        {"malformed", QByteArray("<rss><channel><item><sparkle:version>99")},
    };
    // A new manager per case starts with no state. The clock moves 60 seconds each time, so a
    // lastChecked equal to now can only come from this case's check.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.body = c.body;
        const auto updates = manager(server.url());
        clock.advance(60);
        ASSERT_TRUE(check(*updates));
        // lastChecked comes from the manual clock, not wall time, so exact equality holds.
        EXPECT_EQ(updates->lastChecked(), clock.now());
        EXPECT_TRUE(updates->availableVersion().isEmpty());
    }
    // Nobody listens on this port any more.
    QUrl closed;
    {
        // The port is taken and then released when gone leaves scope, so connecting to it is
        // refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closed = QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(gone.serverPort()));
    }
    // An unreachable feed still finishes the check and sets lastChecked.
    const auto updates = manager(closed);
    ASSERT_TRUE(check(*updates));
    EXPECT_TRUE(updates->availableVersion().isEmpty());
    EXPECT_TRUE(updates->lastChecked().isValid());
    // Pending bus messages are delivered before the test checks that no notification was shown.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_notifications.shown.isEmpty());
}

// Each fetcher gets a 300 ms limit. A server that never answers must time out, and a body 4096
// bytes over Appcast::maxFeedSize must be refused. Both report no body.
TEST(AppcastFetcher, ASilentOrOversizedFeedIsGivenUp)
{
    const struct {
        const char *name;
        bool silent;
        QByteArray body;
    } cases[] = {
        {"never answers", true, {}},
        {"too large", false, QByteArray(int(Appcast::maxFeedSize) + 4096, 'x')},
    };
    // In the app itself, and in the helper process the app reads it through.
    const std::function<std::unique_ptr<AppcastFetcher>()> fetchers[] = {
        [] { return std::make_unique<NetworkAppcastFetcher>(300); },
        [] { return std::make_unique<ProcessAppcastFetcher>(QStringLiteral(HALVIO_BINARY), 300); },
    };
    // Each case runs against both the in-process fetcher and the helper-process fetcher.
    for (const auto &makeFetcher : fetchers) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            FeedServer server;
            server.silent = c.silent;
            server.body = c.body;
            const auto fetcher = makeFetcher();
            // The outer optional records that the callback ran. The inner one is the body, or
            // nothing when the fetch gave up.
            std::optional<std::optional<QByteArray>> result;
            fetcher->fetch(server.url(), [&](std::optional<QByteArray> body) { result = body; });
            // 10 seconds is far above the 300 ms limit, so reaching it means the fetcher never
            // called back.
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
            EXPECT_FALSE(result->has_value());
        }
    }
}

// Through the real app as helper, the fetched bytes must equal the served body exactly. A program
// path that cannot start must yield no body rather than hang or fail silently.
TEST(AppcastFetcher, TheHelperPassesTheFeedOnAndAMissingHelperIsNoFeed)
{
    FeedServer server;
    server.body = feed(QStringLiteral("11"), QStringLiteral("0.3.1"));
    const struct {
        const char *name;
        QString program;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"the app", QStringLiteral(HALVIO_BINARY), server.body},
        {"no such program", QStringLiteral("/nonexistent/halvio"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 5000 ms leaves room for the helper process to start and fetch.
        ProcessAppcastFetcher fetcher(c.program, 5000);
        std::optional<std::optional<QByteArray>> result;
        fetcher.fetch(server.url(), [&](std::optional<QByteArray> body) { result = body; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
        // Compares the inner optionals, so the "no body" case must be nullopt, not an empty array.
        EXPECT_EQ(*result, c.expected);
    }
}

// The real app: preferences from the command line, with and without it.
class ConfigCliTest : public ::testing::Test
{
protected:
    // Only the sandbox is started. Tests launch the app themselves when they need it running.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
    }

    // The settings file lives under the sandbox home, not the real user's home.
    QString settingsFile() const { return m_sandbox.homePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf")); }
    QByteArray settingsText() const
    {
        QFile file(settingsFile());
        // A missing or unreadable file reads as empty, so before-and-after comparisons still work.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Prefixes every argument list with the config subcommand.
    AppSandbox::Result config(const QStringList &arguments) const
    {
        return m_sandbox.cli(QStringList {QStringLiteral("config")} + arguments);
    }

    AppSandbox m_sandbox;
};

// With no app running, the CLI reads and writes the settings file itself.
TEST_F(ConfigCliTest, WithoutTheAppTheFileIsReadAndWritten)
{
    const AppSandbox::Result list = config({QStringLiteral("list")});
    EXPECT_EQ(list.exitCode, 0) << qPrintable(list.err);
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    // The list has 20 lines, one "key value" line per setting, and launchAtLogin comes first.
    EXPECT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.value(0), QStringLiteral("launchAtLogin false"));
    EXPECT_TRUE(lines.contains(QStringLiteral("keepAwakeMode whileAgentsWork")));
    EXPECT_TRUE(lines.contains(QStringLiteral("hoverDelay 0.1")));

    // The value must round-trip through get and also appear in the file as written.
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("hoverDelay"), QStringLiteral("0.3")}).exitCode, 0);
    EXPECT_EQ(config({QStringLiteral("get"), QStringLiteral("hoverDelay")}).out.trimmed(), QStringLiteral("0.3"));
    EXPECT_TRUE(settingsText().contains("hoverDelay=0.3"));

    // Turning on launchAtLogin creates the autostart desktop entry under the sandbox home.
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("launchAtLogin"), QStringLiteral("true")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(m_sandbox.homePath(QStringLiteral(".config/autostart/com.morrowfen.halvioapp.desktop"))));

    // Wrong types and unknown keys: a message, status 2, nothing written.
    const QByteArray before = settingsText();
    // Covers a non-boolean for a boolean key, a value that fullChargeTarget refuses, an unknown
    // key for set and for get, and a set without a value, which prints usage. Each must exit 2 and
    // name the offending key or the usage form.
    const struct {
        QStringList arguments;
        const char *mentions;
    } refused[] = {
        {{QStringLiteral("set"), QStringLiteral("openOnHover"), QStringLiteral("maybe")}, "openOnHover"},
        {{QStringLiteral("set"), QStringLiteral("fullChargeTarget"), QStringLiteral("42")}, "fullChargeTarget"},
        {{QStringLiteral("set"), QStringLiteral("bogus"), QStringLiteral("true")}, "bogus"},
        {{QStringLiteral("get"), QStringLiteral("bogus")}, "bogus"},
        {{QStringLiteral("set"), QStringLiteral("openOnHover")}, "config set KEY VALUE"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(qPrintable(c.arguments.join(u' ')));
        const AppSandbox::Result result = config(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains(QString::fromLatin1(c.mentions))) << qPrintable(result.err);
    }
    // None of the refused commands may touch the file, byte for byte.
    EXPECT_EQ(settingsText(), before);

    // A settings file that cannot be parsed is left exactly as it is.
    QFile::remove(settingsFile());
    {
        QFile broken(settingsFile());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The explicit length keeps the embedded zero byte, which a C-string constructor would
        // stop at.
        broken.write(QByteArray("\x00\xff\xfe[General\nkeepAwakeMode=\"always\n\x01\x02", 36));
    }
    const QByteArray unparsable = settingsText();
    const AppSandbox::Result refusedWrite = config({QStringLiteral("set"), QStringLiteral("openOnHover"), QStringLiteral("false")});
    // Status 3 means a file that cannot be parsed is not rewritten. It is distinct from the status
    // 2 used for bad input.
    EXPECT_EQ(refusedWrite.exitCode, 3);
    EXPECT_TRUE(refusedWrite.err.contains(QStringLiteral("left as it is"))) << qPrintable(refusedWrite.err);
    EXPECT_EQ(settingsText(), unparsable);
}

// The environment variable points the launched app at the local feed. Version 999999 is certainly
// newer than the app's.
TEST_F(ConfigCliTest, WithTheAppChangesGoThroughItAndUpdateCheckRuns)
{
    FeedServer server;
    server.body = feed(QStringLiteral("999999"), QStringLiteral("9.9.9"));
    m_sandbox.environment().insert(QStringLiteral("HALVIO_APPCAST_URL"), server.url().toString());
    ASSERT_TRUE(m_sandbox.launch());

    // Each call queries the running app afresh, so it shows the effect of the previous config
    // command.
    auto state = [this] { return m_sandbox.state(); };
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("notificationAlertsEnabled"), QStringLiteral("false")}).exitCode, 0);
    // Disabling alerts through the CLI must stop the running app's reader, and enabling them must
    // start it again.
    EXPECT_FALSE(state().value(QStringLiteral("alerts")).toObject().value(QStringLiteral("isReaderRunning")).toBool());
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("notificationAlertsEnabled"), QStringLiteral("true")}).exitCode, 0);
    EXPECT_TRUE(state().value(QStringLiteral("alerts")).toObject().value(QStringLiteral("isReaderRunning")).toBool());
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("keepAwakeMode"), QStringLiteral("off")}).exitCode, 0);
    EXPECT_EQ(state().value(QStringLiteral("settings")).toObject().value(QStringLiteral("keepAwakeMode")).toString(),
              QStringLiteral("off"));
    EXPECT_EQ(config({QStringLiteral("get"), QStringLiteral("keepAwakeMode")}).out.trimmed(), QStringLiteral("off"));
    // A hoverDelay of 2 is refused with status 2, while 0.3 was accepted in the file-only test.
    EXPECT_EQ(config({QStringLiteral("set"), QStringLiteral("hoverDelay"), QStringLiteral("2")}).exitCode, 2);

    // No check has run: the line is absent, then set by the user's check.
    QJsonObject updates = state().value(QStringLiteral("updates")).toObject();
    // Before any check, both fields are null in the app's state rather than empty strings.
    EXPECT_TRUE(updates.value(QStringLiteral("lastChecked")).isNull());
    EXPECT_TRUE(updates.value(QStringLiteral("availableVersion")).isNull());
    // The command returns once the check is requested, so the result is polled for up to 20
    // seconds.
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("update"), QStringLiteral("check")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] {
        updates = state().value(QStringLiteral("updates")).toObject();
        return updates.value(QStringLiteral("availableVersion")).toString() == u"9.9.9";
    }, 20000));
    EXPECT_FALSE(updates.value(QStringLiteral("lastChecked")).isNull());
    // Launching the app and setting preferences made no feed request. Only the explicit check did.
    EXPECT_EQ(server.requests, 1);
    // "update now" is not an accepted subcommand and exits with status 2.
    EXPECT_EQ(m_sandbox.cli({QStringLiteral("update"), QStringLiteral("now")}).exitCode, 2);
}

// The running app cannot write a settings file it could not read: the change
// holds for this run, and `halvio config set` says it was not saved.
TEST_F(ConfigCliTest, WithTheAppAChangeThatCannotBeSavedIsReported)
{
    {
        // The file is written before launch, so the app starts with settings it cannot parse.
        QFile broken(settingsFile());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("\x00\xff\xfe[General\nopenOnHover=\"true\n\x01\x02", 32));
    }
    const QByteArray unparsable = settingsText();
    ASSERT_TRUE(m_sandbox.launch());

    const AppSandbox::Result set = config({QStringLiteral("set"), QStringLiteral("openOnHover"), QStringLiteral("false")});
    // With the app running, the change is applied in memory but reported unsaved with status 3.
    EXPECT_EQ(set.exitCode, 3);
    EXPECT_TRUE(set.err.contains(QStringLiteral("could not write the settings file"))) << qPrintable(set.err);
    // toBool(true) makes a missing value count as true, so the check passes only if the app really
    // holds false.
    EXPECT_FALSE(m_sandbox.state().value(QStringLiteral("settings")).toObject().value(QStringLiteral("openOnHover")).toBool(true));
    EXPECT_EQ(settingsText(), unparsable);
}

// The .deb: what it holds, its dependencies, and its desktop file and
// metainfo as the desktop's own validators see them.
TEST(Package, TheDebHoldsADesktopApplication)
{
    // The directory and everything built into it are removed when the test ends.
    QTemporaryDir out;
    // Runs a tool with stdout and stderr merged and a five-minute default limit. Failure is a
    // non-fatal check, because fatal assertions need a void-returning function. The output is
    // returned either way for the caller to inspect.
    auto run = [](const QString &program, const QStringList &arguments, int timeoutMs = 300000) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(timeoutMs);
        const QString output = QString::fromLocal8Bit(process.readAll());
        EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            << qPrintable(program) << " " << qPrintable(arguments.join(u' ')) << ":\n" << qPrintable(output);
        return output;
    };
    // Builds the package from the build tree's CPack configuration into the temporary directory.
    run(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                  QStringLiteral(HALVIO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()});
    // Exactly one package must match. On failure, the directory listing is shown.
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("halvio_*.deb")});
    ASSERT_EQ(debs.size(), 1) << qPrintable(QDir(out.path()).entryList().join(u' '));
    const QString deb = out.filePath(debs.first());

    const QString info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
    EXPECT_TRUE(info.contains(QStringLiteral("Package: halvio")));
    // Takes the text after the first "Depends:" up to the end of that line.
    const QString depends = info.section(QStringLiteral("Depends:"), 1).section(u'\n', 0, 0);
    for (const char *needed : {"libqt6quick6", "libcanberra0", "qml6-module-qtquick-controls", "qt6-qpa-plugins", "fonts-quicksand"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(needed))) << needed << " in " << qPrintable(depends);
    // No development package may be a runtime dependency.
    EXPECT_FALSE(depends.contains(QStringLiteral("-dev"))) << qPrintable(depends);

    const QString contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    for (const char *path : {"./usr/bin/halvio", "./usr/share/applications/com.morrowfen.halvioapp.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/com.morrowfen.halvioapp.svg",
                             "./usr/share/metainfo/com.morrowfen.halvioapp.metainfo.xml",
                             "./usr/libexec/halvio/halvio-tray", "./usr/lib/halvio/halvio-eds.so"})
        EXPECT_TRUE(contents.contains(QString::fromLatin1(path))) << path;

    // Unpacks the package so the validators check the installed files, not the source tree.
    const QString root = out.filePath(QStringLiteral("root"));
    run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    run(QStringLiteral("desktop-file-validate"), {root + QStringLiteral("/usr/share/applications/com.morrowfen.halvioapp.desktop")});
    // --no-net keeps the metainfo check from reaching the network.
    run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                         root + QStringLiteral("/usr/share/metainfo/com.morrowfen.halvioapp.metainfo.xml")});
}

} // namespace

#include "tst_settings_live.moc"
