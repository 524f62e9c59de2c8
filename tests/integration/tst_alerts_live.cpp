// Notification alerts against a real notification server: dunst on the X
// server of scripts/headless and the sandbox's private session bus, fed by
// notify-send and by plain Notify calls; the app itself reads them.
#include "alerts/BusNotificationSource.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

#include <memory>

namespace {
// The well-known bus name of the desktop notification server, also used as its interface name.
const QString server = QStringLiteral("org.freedesktop.Notifications");

class AlertsLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // dunst needs an X server; without DISPLAY the test stops here with a hint rather than
        // timing out later.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "dunst needs an X server: run under scripts/headless";
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        // A connection of the test's own to the sandbox's bus, under the name alerts-test, used
        // both to watch for dunst and to send Notify calls.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("alerts-test")));
        ASSERT_TRUE(m_bus->isConnected());
        m_sandbox.spawn(QStringLiteral("dunst"), {});
        // Waits until dunst owns the notification name, so every Notify call after this reaches
        // it.
        ASSERT_TRUE(waitUntil([&] { return m_bus->interface()->isServiceRegistered(server).value(); }))
            << "dunst never took " << qPrintable(server);

        // One rule, stored the way the app stores it.
        QSettings settings(m_sandbox.homePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf")), QSettings::IniFormat);
        // A single rule, written as a JSON array string: it matches on any of the keywords urgent
        // and call me.
        settings.setValue(QStringLiteral("alertRules"),
            QByteArray(
                R"([{"id":"6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f","keywords":"urgent, call me","mode":"any","isEnabled":true}])"));
        // sync writes the file to disk before a test launches the app, which reads it at start.
        settings.sync();
    }

    void TearDown() override
    {
        // The object goes first, then the named connection is closed; otherwise the next test's
        // connectToBus with the same name would get back the old connection to a bus that is gone.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("alerts-test"));
    }

    QJsonObject alerts()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.morrowfen.halvioapp"),
            QStringLiteral("/com/morrowfen/halvioapp"), QStringLiteral("com.morrowfen.halvioapp.Control"),
            QStringLiteral("State"));
        // Blocks for up to 5 s; when the app doesn't answer, the reply is invalid and an empty
        // object comes back.
        const QDBusReply<QString> reply = m_bus->call(call, QDBus::Block, 5000);
        return reply.isValid()
            ? QJsonDocument::fromJson(reply.value().toUtf8()).object().value(QStringLiteral("alerts")).toObject()
            : QJsonObject();
    }
    QJsonObject current() { return alerts().value(QStringLiteral("currentAlert")).toObject(); }
    // readerPassCount counts the reader's completed passes; 0 when the app gives no count.
    qint64 passes() { return alerts().value(QStringLiteral("readerPassCount")).toInteger(); }

    void notifySend(const QStringList &arguments)
    {
        const AppSandbox::Result result = m_sandbox.run(QStringLiteral("notify-send"), arguments);
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    }
    // A Notify call of our own; returns the id.
    uint notify(const QString &summary, const QString &body, int timeoutMs = -1)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            server, QStringLiteral("/org/freedesktop/Notifications"), server, QStringLiteral("Notify"));
        // The Notify arguments in order: app name, 0 to ask for a new notification rather than a
        // replacement, no icon, summary, body, no actions, no hints, and the timeout in
        // milliseconds, where -1 leaves it to the server.
        call << QStringLiteral("tester") << 0u << QString() << summary << body << QStringList() << QVariantMap() << timeoutMs;
        const QDBusReply<uint> reply = m_bus->call(call, QDBus::Block, 5000);
        EXPECT_TRUE(reply.isValid()) << qPrintable(reply.error().message());
        return reply.value();
    }

    // Waits for an alert other than the one showing (by id); returns it.
    QJsonObject nextAlert(const QString &previousId)
    {
        QJsonObject alert;
        // The result of the wait is not checked here; a caller sees a timeout as an empty alert or
        // one with the previous id.
        waitUntil([&] {
            alert = current();
            return !alert.isEmpty() && alert.value(QStringLiteral("id")).toString() != previousId;
        });
        return alert;
    }
    // Waits until a pass that began after now has completed.
    void awaitPass(qint64 before)
    {
        ASSERT_TRUE(waitUntil([&] { return passes() > before; })) << "the reader made no pass";
    }

    AppSandbox m_sandbox {QStringLiteral("offscreen")};
    std::unique_ptr<QDBusConnection> m_bus;
};

TEST_F(AlertsLiveTest, MatchingNotificationsRaiseAlertsOnceAndCrowdsNone)
{
    // On screen before the app started: never reported.
    notifySend({QStringLiteral("-t"), QStringLiteral("0"), QStringLiteral("urgent before"), QStringLiteral("old")});
    // The notification above was sent with -t 0, so it never expires and is still showing when the
    // app starts; it must be taken as part of the baseline, not raised.
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject a = alerts();
        return a.value(QStringLiteral("isReaderMonitoring")).toBool() && a.value(QStringLiteral("readerHasBaseline")).toBool();
    })) << "the reader never watched the bus";
    EXPECT_TRUE(current().isEmpty());

    // notify-send with markup in the body.
    notifySend({QStringLiteral("-a"), QStringLiteral("chat"), QStringLiteral("Mom"),
        QStringLiteral("Call me, it's <b>urgent</b> &amp; soon")});
    // An empty previous id accepts any alert that shows.
    QJsonObject alert = nextAlert({});
    ASSERT_FALSE(alert.isEmpty()) << "no alert";
    EXPECT_EQ(alert.value(QStringLiteral("appName")).toString(), QStringLiteral("chat"));
    EXPECT_EQ(alert.value(QStringLiteral("title")).toString(), QStringLiteral("Mom"));
    // The body comes back with the tags removed and the entity decoded: <b>urgent</b> &amp; soon
    // becomes urgent & soon.
    EXPECT_EQ(alert.value(QStringLiteral("body")).toString(), QStringLiteral("Call me, it's urgent & soon"));
    // The terms follow the rule's order, urgent then call me, although the body says Call me
    // first, and Call matches call, so case does not matter.
    EXPECT_EQ(
        alert.value(QStringLiteral("matchedTerms")).toArray(), QJsonArray({QStringLiteral("urgent"), QStringLiteral("call me")}));
    const QString firstId = alert.value(QStringLiteral("id")).toString();

    // The same text again within 600 s, and four at once: no new alert.
    qint64 before = passes();
    // The same app, title and body as the first alert; the pass that follows must not raise it
    // again.
    notifySend({QStringLiteral("-a"), QStringLiteral("chat"), QStringLiteral("Mom"),
        QStringLiteral("Call me, it's <b>urgent</b> &amp; soon")});
    awaitPass(before);
    before = passes();
    for (int i = 0; i < 4; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            server, QStringLiteral("/org/freedesktop/Notifications"), server, QStringLiteral("Notify"));
        call << QStringLiteral("tester") << 0u << QString() << QStringLiteral("urgent %1 of four").arg(i) << QString()
             << QStringList() << QVariantMap() << -1;
        // send does not wait for replies, so the four Notify calls arrive at once.
        ASSERT_TRUE(m_bus->send(call));
    }
    awaitPass(before);
    const QString shown = current().value(QStringLiteral("id")).toString();
    // Either no alert is showing or it is still the first one; a new id means the repeat or the
    // crowd of four raised one.
    EXPECT_TRUE(shown.isEmpty() || shown == firstId) << "a repeat or a crowd raised an alert";
}

TEST_F(AlertsLiveTest, ANotificationGoneBeforeThePassIsStillReported)
{
    ASSERT_TRUE(m_sandbox.launch());
    ASSERT_TRUE(waitUntil([&] { return alerts().value(QStringLiteral("readerHasBaseline")).toBool(); }));
    QString previous;
    // Each case posts a notification with urgent in its body and a title equal to the first word
    // of its name.
    const struct {
        const char *name;
        std::function<void()> post;
    } cases[] = {
        {"closed at once",
            [&] {
                // A timeout of 0 keeps the notification showing until the CloseNotification call
                // right after closes it.
                const uint id = notify(QStringLiteral("closed"), QStringLiteral("urgent"), 0);
                QDBusMessage close = QDBusMessage::createMethodCall(
                    server, QStringLiteral("/org/freedesktop/Notifications"), server, QStringLiteral("CloseNotification"));
                close << id;
                m_bus->call(close, QDBus::Block, 5000);
            }},
        {"expired at once",
            [&] {
                // A one-millisecond timeout makes the notification expire right away.
                notifySend({QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("expired"), QStringLiteral("urgent")});
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.post();
        const QJsonObject alert = nextAlert(previous);
        ASSERT_FALSE(alert.isEmpty());
        // section takes the first word of the case name, closed or expired, as the expected title.
        EXPECT_EQ(alert.value(QStringLiteral("title")).toString(), QString::fromLatin1(c.name).section(u' ', 0, 0));
        // The next case waits for an id other than this one, so a stale alert can't pass for it.
        previous = alert.value(QStringLiteral("id")).toString();
    }
}

// A bus that cannot be watched (none there, or one that refuses a monitor):
// the source says so and hears nothing; starting again tries again.
TEST(BusNotificationSource, ABusThatCannotBeWatchedGivesNoMessages)
{
    QTemporaryDir dir;
    QProcess refusing;
    // A bus daemon whose config file refuses monitors; --print-address=1 writes its address to
    // standard output.
    refusing.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=" HALVIO_NO_MONITOR_BUS_CONFIG), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1")});
    ASSERT_TRUE(refusing.waitForStarted()) << qPrintable(refusing.errorString());
    ASSERT_TRUE(waitUntil([&] { return refusing.canReadLine(); }));
    // The first line the daemon prints is its address.
    const QString refusingAddress = QString::fromUtf8(refusing.readLine()).trimmed();
    // The three cases: a bus that refuses monitors, a socket path in an empty temporary folder,
    // and a string that isn't a bus address.
    const struct {
        const char *name;
        QString address;
    } cases[] = {
        {"a policy against monitors", refusingAddress},
        {"no bus", QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none"))},
        {"not an address", QStringLiteral("bogus:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BusNotificationSource source(c.address);
        QList<bool> states;
        int messages = 0;
        source.onMonitoringChanged = [&](bool monitoring) { states.append(monitoring); };
        source.onMessage = [&](const NotificationMessage &) { ++messages; };
        source.start();
        ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }));
        // Exactly one state, false, is reported: the source says it is not monitoring and reports
        // no true first.
        EXPECT_EQ(states, QList<bool> {false});
        // stop and then start again must report a second state, showing that the second start
        // tries the bus again.
        source.stop();
        source.start();
        ASSERT_TRUE(waitUntil([&] { return states.size() >= 2; }));
        EXPECT_EQ(messages, 0);
    }
    refusing.kill();
    refusing.waitForFinished();
}

// The source decodes what passes on a real bus: a Notify call, the server's
// reply with the id, and the closed signal.
TEST_F(AlertsLiveTest, TheBusSourceHearsCallsRepliesAndClosings)
{
    // The source watches the sandbox's bus, with dunst on it but without the app launched.
    BusNotificationSource source(m_sandbox.busAddress());
    QList<NotificationMessage> heard;
    bool monitoring = false;
    source.onMonitoringChanged = [&](bool on) { monitoring = on; };
    source.onMessage = [&](const NotificationMessage &message) { heard.append(message); };
    source.start();
    ASSERT_TRUE(waitUntil([&] { return monitoring; })) << "the bus refused the monitor";

    // A timeout of 0 keeps the notification until it is closed, so the closed signal below comes
    // from the CloseNotification call.
    const uint id = notify(QStringLiteral("Summary"), QStringLiteral("<b>Body</b>"), 0);
    QDBusMessage close = QDBusMessage::createMethodCall(
        server, QStringLiteral("/org/freedesktop/Notifications"), server, QStringLiteral("CloseNotification"));
    close << id;
    m_bus->call(close, QDBus::Block, 5000);
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(heard.cbegin(), heard.cend(),
            [](const NotificationMessage &m) { return m.kind == NotificationMessage::Kind::closed; });
    }));
    // At least three messages: the Notify call, its reply and the closed signal, in that order at
    // the front of the list.
    ASSERT_GE(heard.size(), 3);
    const NotificationMessage &call = heard.at(0);
    EXPECT_EQ(call.kind, NotificationMessage::Kind::notify);
    EXPECT_EQ(call.appName, QStringLiteral("tester"));
    EXPECT_EQ(call.summary, QStringLiteral("Summary"));
    // The source keeps the body as it was sent, markup included.
    EXPECT_EQ(call.body, QStringLiteral("<b>Body</b>"));
    EXPECT_EQ(call.expireTimeout, 0);
    // The peer of the call is the test connection's unique name.
    EXPECT_EQ(call.peer, m_bus->baseService());
    const NotificationMessage &reply = heard.at(1);
    EXPECT_EQ(reply.kind, NotificationMessage::Kind::notifyReply);
    EXPECT_TRUE(reply.ok);
    // The reply is tied to its call by serial and peer, and carries the id that Notify returned.
    EXPECT_EQ(reply.serial, call.serial);
    EXPECT_EQ(reply.peer, call.peer);
    EXPECT_EQ(reply.id, id);
    // The last message is the closed signal for the same id.
    EXPECT_EQ(heard.last().id, id);
}
} // namespace
