// The control interface and the command line under bad input, against the
// real app on a private session bus: every bad call gets a clear error, the
// app's state stays as it was, and the app keeps answering.
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dbus/dbus.h>

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {
// Service, object path and interface of the app's control object. Every call goes to these unless
// a row of the table overrides the path or interface.
const QString service = QStringLiteral("com.morrowfen.halvioapp");
const QString path = QStringLiteral("/com/morrowfen/halvioapp");
const QString interface = QStringLiteral("com.morrowfen.halvioapp.Control");
// Standard D-Bus error names. Wrong argument counts and types also expect UnknownMethod, because a
// call whose signature matches no method is answered as unknown.
const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString unknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");

// Longest error text a bad call may bring back, however large the input.
constexpr qsizetype maxErrorLength = 400;

// One app for the whole suite: every case checks that it is unchanged.
class ControlInputTest : public ::testing::Test
{
protected:
    // One sandbox and one app serve every test in the suite. launch yields nullptr when the app
    // never answers, and each test's SetUp then stops at its own ASSERT_NE.
    static void SetUpTestSuite()
    {
        s_sandbox = new AppSandbox;
        QString error;
        ASSERT_TRUE(s_sandbox->start(&error)) << qPrintable(error);
        s_app = s_sandbox->launch();
        ASSERT_NE(s_app, nullptr) << "the app never answered";
    }

    // Drops the named connection before deleting the sandbox, then clears both pointers so nothing
    // refers to the deleted objects.
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("control-input"));
        delete s_sandbox;
        s_sandbox = nullptr;
        s_app = nullptr;
    }

    // Each test takes m_bus from the connection named "control-input". That name is dropped only
    // in TearDownTestSuite.
    void SetUp() override
    {
        ASSERT_NE(s_app, nullptr);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(s_sandbox->busAddress(), QStringLiteral("control-input")));
        ASSERT_TRUE(m_bus->isConnected());
    }

    // Builds one method call, by default to the control object, and blocks for up to 20 s. The
    // result is either a reply or an error message, and a timeout comes back as an error too.
    // Tests read the message type, never an exception.
    QDBusMessage call(const QString &method, const QVariantList &arguments, const QString &objectPath = path,
                      const QString &interfaceName = interface)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
        message.setArguments(arguments);
        return m_bus->call(message, QDBus::Block, 20000);
    }

    // The observable state and the preferences, without the pointer's and
    // the banner reader's running counters, as JSON text.
    std::string snapshot()
    {
        // If either call fails, snapshot returns an empty string. That fails the non-empty check
        // on "before", and any later comparison against a valid "before" fails as well.
        const QDBusMessage state = call(QStringLiteral("State"), {});
        const QDBusMessage preferences = call(QStringLiteral("Preferences"), {});
        if (state.type() != QDBusMessage::ReplyMessage || preferences.type() != QDBusMessage::ReplyMessage)
            return {};
        QJsonObject snapshot = QJsonDocument::fromJson(state.arguments().value(0).toString().toUtf8()).object();
        snapshot.remove(QStringLiteral("pointer"));
        // The banner reader's first pass lands when it lands after start-up.
        QJsonObject alerts = snapshot.value(QStringLiteral("alerts")).toObject();
        alerts.remove(QStringLiteral("readerHasBaseline"));
        alerts.remove(QStringLiteral("readerPassCount"));
        snapshot.insert(QStringLiteral("alerts"), alerts);
        // Preferences go in as an array under their own key, so one string compares both state and
        // preferences.
        snapshot.insert(QStringLiteral("preferences"),
                        QJsonDocument::fromJson(preferences.arguments().value(0).toString().toUtf8()).array());
        // QJsonObject keeps its keys sorted, so equal content always gives equal text and the
        // string comparison is stable.
        return QJsonDocument(snapshot).toJson().toStdString();
    }

    void expectRunning()
    {
        // Checks the app process is still running after a test's calls.
        EXPECT_EQ(s_app->state(), QProcess::Running) << "the app ended";
    }

    static AppSandbox *s_sandbox;
    static QProcess *s_app;
    std::unique_ptr<QDBusConnection> m_bus;
};

// Both stay null until SetUpTestSuite runs, and return to null in TearDownTestSuite.
AppSandbox *ControlInputTest::s_sandbox = nullptr;
QProcess *ControlInputTest::s_app = nullptr;

// A string of size copies of 'x'. For example, huge(1 << 20) has 1048576 characters and huge(10 <<
// 20) has 10485760.
QString huge(qsizetype size)
{
    return QString(size, u'x');
}

// One row per refused call: a label for the trace, the method and its arguments, the expected
// error name, a substring the error text must contain, and a path and interface that default to
// the control object.
struct BadCall {
    const char *name;
    QString method;
    QVariantList arguments;
    QString errorName;
    QString messageContains;
    QString objectPath = path;
    QString interfaceName = interface;
};
} // namespace

TEST_F(ControlInputTest, EveryBadCallGetsAClearErrorAndChangesNothing)
{
    const QString esc = QStringLiteral("\x1B]0;owned\x07");
    // A tab wrapped in 30 variants, near the bus's nesting limit.
    QVariant nested = QStringLiteral("home");
    // Each pass wraps the previous value in one more QDBusVariant, which gives 30 levels around
    // "home".
    for (int i = 0; i < 30; ++i)
        nested = QVariant::fromValue(QDBusVariant(nested));
    // Worked numbers: the 1 MB tab must report "1048576 characters; at most 1024", and huge(1025)
    // is one past that cap. 4294967376 is 2^32 + 80, so a value cut to 32 bits would read as 80.
    // The unknown-object row passes "/nope" both as the expected text and as the path.
    const BadCall calls[] = {
        // Wrong argument counts and types: the bus layer refuses them.
        {"State with an argument", QStringLiteral("State"), {QStringLiteral("x")}, unknownMethod, QStringLiteral("State")},
        {"Open without its tab", QStringLiteral("Open"), {}, unknownMethod, QStringLiteral("Open")},
        {"Open with a number", QStringLiteral("Open"), {5}, unknownMethod, QStringLiteral("Open")},
        {"Open with two tabs", QStringLiteral("Open"), {QStringLiteral("home"), QStringLiteral("dev")}, unknownMethod, QStringLiteral("Open")},
        {"Open with a variant", QStringLiteral("Open"), {QVariant::fromValue(QDBusVariant(QStringLiteral("home")))}, unknownMethod, QStringLiteral("Open")},
        {"Open with nested variants", QStringLiteral("Open"), {nested}, unknownMethod, QStringLiteral("Open")},
        {"Open with an object path", QStringLiteral("Open"), {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/home")))}, unknownMethod, QStringLiteral("Open")},
        {"Open with a list", QStringLiteral("Open"), {QStringList {QStringLiteral("home")}}, unknownMethod, QStringLiteral("Open")},
        {"Close with an argument", QStringLiteral("Close"), {true}, unknownMethod, QStringLiteral("Close")},
        {"ShowSettings with an argument", QStringLiteral("ShowSettings"), {QStringLiteral("x")}, unknownMethod, QStringLiteral("ShowSettings")},
        {"Quit with an argument", QStringLiteral("Quit"), {QStringLiteral("now")}, unknownMethod, QStringLiteral("Quit")},
        {"Preferences with an argument", QStringLiteral("Preferences"), {1}, unknownMethod, QStringLiteral("Preferences")},
        {"SetPreference without arguments", QStringLiteral("SetPreference"), {}, unknownMethod, QStringLiteral("SetPreference")},
        {"SetPreference with a key only", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover")}, unknownMethod, QStringLiteral("SetPreference")},
        {"SetPreference with a boolean", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), false}, unknownMethod, QStringLiteral("SetPreference")},
        {"SetPreference with a number", QStringLiteral("SetPreference"), {QStringLiteral("fullChargeTarget"), 85}, unknownMethod, QStringLiteral("SetPreference")},
        {"SetPreference with three strings", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), QStringLiteral("false"), QStringLiteral("x")}, unknownMethod, QStringLiteral("SetPreference")},
        {"CheckForUpdates with an argument", QStringLiteral("CheckForUpdates"), {QStringLiteral("now")}, unknownMethod, QStringLiteral("CheckForUpdates")},
        {"PlayPause with an argument", QStringLiteral("PlayPause"), {1}, unknownMethod, QStringLiteral("PlayPause")},
        {"Next with an argument", QStringLiteral("Next"), {1.5}, unknownMethod, QStringLiteral("Next")},
        {"Previous with an argument", QStringLiteral("Previous"), {QStringLiteral("x")}, unknownMethod, QStringLiteral("Previous")},
        {"an unknown method", QStringLiteral("Frobnicate"), {}, unknownMethod, QStringLiteral("Frobnicate")},
        {"an unknown interface", QStringLiteral("Open"), {QStringLiteral("home")}, unknownInterface, QStringLiteral("com.morrowfen.halvioapp.Nope"), path, QStringLiteral("com.morrowfen.halvioapp.Nope")},
        {"an unknown object", QStringLiteral("Open"), {QStringLiteral("home")}, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("/nope"), QStringLiteral("/nope")},
        {"a property that does not exist", QStringLiteral("Set"), {interface, QStringLiteral("State"), QVariant::fromValue(QDBusVariant(QStringLiteral("open")))}, unknownInterface, QStringLiteral("not found"), path, QStringLiteral("org.freedesktop.DBus.Properties")},

        // Strings the methods take, but not these.
        {"an unknown tab", QStringLiteral("Open"), {QStringLiteral("bogus")}, invalidArgs, QStringLiteral("unknown tab \"bogus\"")},
        {"a tab in capitals", QStringLiteral("Open"), {QStringLiteral("HOME")}, invalidArgs, QStringLiteral("unknown tab")},
        {"a tab with a right-to-left override", QStringLiteral("Open"), {QStringLiteral("\u202Eemoh")}, invalidArgs, QStringLiteral("\\u{202E}emoh")},
        {"a tab with a zero-width space", QStringLiteral("Open"), {QStringLiteral("ho\u200Bme")}, invalidArgs, QStringLiteral("ho\\u{200B}me")},
        {"a tab with an escape sequence", QStringLiteral("Open"), {esc}, invalidArgs, QStringLiteral("\\u{001B}]0;owned\\u{0007}")},
        {"a tab of emoji", QStringLiteral("Open"), {QString::fromUtf8("\xF0\x9F\x8F\xA0")}, invalidArgs, QString::fromUtf8("\xF0\x9F\x8F\xA0")},
        {"a tab of 1 MB", QStringLiteral("Open"), {huge(1 << 20)}, invalidArgs, QStringLiteral("too long (1048576 characters; at most 1024)")},
        {"a tab of 10 MB", QStringLiteral("Open"), {huge(10 << 20)}, invalidArgs, QStringLiteral("too long")},
        {"a tab just over the cap", QStringLiteral("Open"), {huge(1025)}, invalidArgs, QStringLiteral("too long")},
        {"an unknown preference", QStringLiteral("SetPreference"), {QStringLiteral("bogus"), QStringLiteral("true")}, invalidArgs, QStringLiteral("unknown preference \"bogus\"")},
        {"an empty preference name", QStringLiteral("SetPreference"), {QString(), QString()}, invalidArgs, QStringLiteral("unknown preference \"\"")},
        {"a preference name in the wrong case", QStringLiteral("SetPreference"), {QStringLiteral("OpenOnHover"), QStringLiteral("true")}, invalidArgs, QStringLiteral("unknown preference")},
        {"a property name that is no preference", QStringLiteral("SetPreference"), {QStringLiteral("objectName"), QStringLiteral("x")}, invalidArgs, QStringLiteral("unknown preference")},
        {"a flag set to yes", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), QStringLiteral("yes")}, invalidArgs, QStringLiteral("true or false")},
        {"a flag set to 1", QStringLiteral("SetPreference"), {QStringLiteral("hapticsEnabled"), QStringLiteral("1")}, invalidArgs, QStringLiteral("true or false")},
        {"a flag set to nothing", QStringLiteral("SetPreference"), {QStringLiteral("lyricsEnabled"), QString()}, invalidArgs, QStringLiteral("true or false")},
        {"a delay below zero", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("-0.1")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a delay over the limit", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("0.61")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a delay of nan", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("nan")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a delay of inf", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("inf")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a delay of 1e308", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("1e308")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a delay with a unit", QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("0.2s")}, invalidArgs, QStringLiteral("0 to 0.6")},
        {"a charge target between steps", QStringLiteral("SetPreference"), {QStringLiteral("fullChargeTarget"), QStringLiteral("87")}, invalidArgs, QStringLiteral("80, 85")},
        {"a charge target past 32 bits", QStringLiteral("SetPreference"), {QStringLiteral("fullChargeTarget"), QStringLiteral("4294967376")}, invalidArgs, QStringLiteral("80, 85")},
        {"a charge target as a decimal", QStringLiteral("SetPreference"), {QStringLiteral("fullChargeTarget"), QStringLiteral("80.0")}, invalidArgs, QStringLiteral("80, 85")},
        {"an unknown keep-awake mode", QStringLiteral("SetPreference"), {QStringLiteral("keepAwakeMode"), QStringLiteral("sometimes")}, invalidArgs, QStringLiteral("off, whileAgentsWork or always")},
        {"a value with an escape sequence", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), esc}, invalidArgs, QStringLiteral("\\u{001B}")},
        {"a preference name of 1 MB", QStringLiteral("SetPreference"), {huge(1 << 20), QStringLiteral("true")}, invalidArgs, QStringLiteral("the preference name is too long")},
        {"a value of 10 MB", QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), huge(10 << 20)}, invalidArgs, QStringLiteral("the value is too long")},
    };

    // One snapshot is taken before the loop, and each row compares against it. A change is
    // therefore reported under the trace of the row that caused it.
    const std::string before = snapshot();
    ASSERT_FALSE(before.empty());
    for (const BadCall &c : calls) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = call(c.method, c.arguments, c.objectPath, c.interfaceName);
        // A call answered as a success may have changed state, so ASSERT ends the test instead of
        // checking the later rows.
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << "answered as a success";
        EXPECT_EQ(reply.errorName().toStdString(), c.errorName.toStdString()) << qPrintable(reply.errorMessage());
        // Only 500 characters are printed, which keeps the failure log readable if the text grew
        // with the input.
        EXPECT_TRUE(reply.errorMessage().contains(c.messageContains)) << qPrintable(reply.errorMessage().left(500));
        // Even the 10 MB rows must get at most 400 characters back, so the app shortens what it
        // quotes from the input.
        EXPECT_LE(reply.errorMessage().size(), maxErrorLength);
        // Nothing acts on control characters the caller sent.
        EXPECT_FALSE(reply.errorMessage().contains(QChar(0x1B)));
        EXPECT_EQ(snapshot(), before);
    }
    // After all rows have run, the same process is still running.
    expectRunning();
}

// QtDBus marshals a string through its UTF-8 bytes as a C string, so a NUL
// inside one cuts it short on the caller's side: the app receives only what
// came before (and the bus would refuse the NUL itself, see below).
TEST_F(ControlInputTest, AStringWithANulArrivesCutShort)
{
    const std::string before = snapshot();
    // The argument is "bogus", a NUL, then "home". Only "bogus" arrives, so the error quotes it,
    // and the unchanged snapshot shows "home" was not opened.
    const QDBusMessage reply = call(QStringLiteral("Open"), {QStringLiteral("bogus") + QChar(0) + QStringLiteral("home")});
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), invalidArgs);
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("\"bogus\""))) << qPrintable(reply.errorMessage());
    EXPECT_EQ(snapshot(), before);
}

namespace {
// A connection of our own through libdbus, which writes a well-formed call
// to Open and then lets a test corrupt the string's bytes before they reach
// the socket: the invalid text QtDBus and libdbus both refuse to send.
class RawBusClient
{
public:
    // Opens a private libdbus connection and registers it on the bus. If either step fails, the
    // connection is closed and released, m_connection stays null, and the error text is kept for
    // the test's failure message.
    explicit RawBusClient(const QString &address)
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is used because libdbus allows closing only private connections,
        // and both the destructor and the failure path close it.
        m_connection = dbus_connection_open_private(address.toUtf8().constData(), &error);
        if (m_connection && !dbus_bus_register(m_connection, &error)) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
            m_connection = nullptr;
        }
        if (dbus_error_is_set(&error))
            m_error = QString::fromUtf8(error.message);
        dbus_error_free(&error);
    }

    // libdbus requires a private connection to be closed before its last reference is dropped.
    ~RawBusClient()
    {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }

    bool isConnected() const { return m_connection != nullptr; }
    QString error() const { return m_error; }

    // Sends Open(tab) with tab's bytes put on the wire as they are; true
    // when every byte was written.
    bool sendOpen(const QByteArray &tab)
    {
        // libdbus checks strings when they are appended. A valid placeholder of the same byte
        // length is marshalled instead, then overwritten, so the string's length prefix and
        // padding stay correct. For example, the 8-byte "home\0dev" gets "@@@@@@@@".
        const QByteArray placeholder(tab.size(), '@');
        DBusMessage *message = dbus_message_new_method_call(service.toUtf8().constData(), path.toUtf8().constData(),
                                                            interface.toUtf8().constData(), "Open");
        const char *text = placeholder.constData();
        dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        // The message never passes through a connection's send, which would number it, so it is
        // given a serial by hand before marshalling.
        dbus_message_set_serial(message, 4242);
        char *marshalled = nullptr;
        int length = 0;
        // libdbus allocates the marshalled bytes. They are copied into a QByteArray and then freed
        // with dbus_free.
        const bool ok = dbus_message_marshal(message, &marshalled, &length);
        dbus_message_unref(message);
        if (!ok)
            return false;
        QByteArray bytes(marshalled, length);
        dbus_free(marshalled);
        // The body follows the header on the wire, so the last match of the placeholder is the
        // argument.
        const qsizetype at = bytes.lastIndexOf(placeholder);
        if (at < 0)
            return false;
        bytes.replace(at, tab.size(), tab);

        // Writing straight to the socket skips libdbus's outgoing queue, so the corrupted bytes
        // reach the bus daemon as they are.
        int fd = -1;
        if (!dbus_connection_get_unix_fd(m_connection, &fd))
            return false;
        // The loop resends after partial writes. Any write that returns zero or an error makes the
        // send count as failed.
        for (qsizetype written = 0; written < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n <= 0)
                return false;
            written += n;
        }
        return true;
    }

    // Whether the bus closed our socket within the time: what was still
    // coming (the name we were given, a reply) is read and dropped.
    bool disconnectedWithin(int milliseconds)
    {
        // Reads and discards whatever arrives until the deadline. End of file, or a read error
        // other than EAGAIN or EINTR, counts as the bus closing the socket. A poll that times out
        // returns false.
        int fd = -1;
        dbus_connection_get_unix_fd(m_connection, &fd);
        QDeadlineTimer deadline(milliseconds);
        char buffer[4096];
        while (!deadline.hasExpired()) {
            pollfd p {fd, POLLIN, 0};
            // poll gets only the time still left, so the whole wait never exceeds the given
            // milliseconds.
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return false;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        return false;
    }

private:
    // Null when the constructor failed. The tests call sendOpen and disconnectedWithin only after
    // checking isConnected.
    DBusConnection *m_connection = nullptr;
    QString m_error;
};
} // namespace

TEST_F(ControlInputTest, InvalidTextOnTheWireCostsTheSenderItsConnection)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Each row is bytes that are not a valid D-Bus string, put in place of Open's tab.
    const Case cases[] = {
        {"bytes that are no UTF-8", QByteArray("ho\xFF\xFEme")},
        {"an overlong encoding", QByteArray("\xC0\xAF" "home")},
        {"a surrogate in UTF-8", QByteArray("home\xED\xA0\x80")},
        {"a code point past U+10FFFF", QByteArray("\xF4\x90\x80\x80")},
        {"a cut sequence", QByteArray("home\xE2\x82")},
        {"a NUL inside", QByteArray("home\0dev", 8)},
    };
    const std::string before = snapshot();
    ASSERT_FALSE(before.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new client is made for each row because the bus has closed the previous one.
        RawBusClient client(s_sandbox->busAddress());
        ASSERT_TRUE(client.isConnected()) << qPrintable(client.error());
        ASSERT_TRUE(client.sendOpen(c.bytes));
        // The bus must drop the sender rather than forward the call, and the unchanged snapshot
        // shows the app saw nothing that changed its state.
        EXPECT_TRUE(client.disconnectedWithin(5000)) << "the bus kept a sender of invalid text";
        EXPECT_EQ(snapshot(), before);
    }
    // The same route with valid text does reach the app: the cases above
    // failed for their bytes, not for the way they were sent.
    RawBusClient client(s_sandbox->busAddress());
    ASSERT_TRUE(client.isConnected()) << qPrintable(client.error());
    // "bogus" is valid text, so the bus forwards it, the app answers with an error, and the
    // connection stays open through the 500 ms wait.
    ASSERT_TRUE(client.sendOpen("bogus"));
    EXPECT_FALSE(client.disconnectedWithin(500));
    expectRunning();
}

TEST_F(ControlInputTest, ABurstOfBadCallsIsAnsweredInFull)
{
    const std::string before = snapshot();
    std::vector<QDBusPendingCall> pending;
    // The 2000 calls cycle through four kinds by i % 4, 500 of each. All are sent before any reply
    // is awaited.
    constexpr int calls = 2000;
    for (int i = 0; i < calls; ++i) {
        QDBusMessage message;
        switch (i % 4) {
        case 0:
            message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Open"));
            // Each call gets a distinct unknown tab, for example bogus0, bogus4, bogus8.
            message << QStringLiteral("bogus%1").arg(i);
            break;
        case 1:
            message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("SetPreference"));
            // A delay of 9 is outside the 0 to 0.6 range.
            message << QStringLiteral("hoverDelay") << QStringLiteral("9");
            break;
        case 2:
            message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Quit"));
            // An integer argument does not match Quit's signature, so the call is refused and the
            // app keeps running.
            message << i;
            break;
        default:
            message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Open"));
            // 4096 characters is past the 1024-character cap on a tab.
            message << huge(4096);
            break;
        }
        pending.push_back(m_bus->asyncCall(message, 60000));
    }
    // Waits up to 60 s until every pending call has finished.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(pending.begin(), pending.end(), [](const QDBusPendingCall &p) { return p.isFinished(); }); }, 60000));
    int errors = 0;
    for (const QDBusPendingCall &p : pending)
        errors += p.isError() && p.error().type() != QDBusError::NoReply ? 1 : 0;
    EXPECT_EQ(errors, calls);
    EXPECT_EQ(snapshot(), before);
    expectRunning();
}

namespace {
// One refused command line: a label, the raw argv bytes, and a substring stderr must contain.
struct BadCommand {
    const char *name;
    QList<QByteArray> arguments;
    QString errContains;
};

// A byte array of size copies of c.
QByteArray repeated(char c, qsizetype size)
{
    return QByteArray(size, c);
}
} // namespace

// The halvio binary started with argv bytes exactly as given (python3 execs
// it, so invalid UTF-8 gets through untouched); every case is refused with a
// message on stderr and status 2, and the running app is left as it was.
TEST_F(ControlInputTest, TheCommandLineRefusesBadArgumentsAndLeavesTheAppAlone)
{
    // Linux takes an argument of up to 128 KiB.
    constexpr qsizetype bigArgument = 120 * 1024;
    // bigArgument is 120 * 1024 = 122880, which the huge-verb row expects back as a count. Each
    // invalid UTF-8 byte in the expected texts shows as U+FFFD, so "\xFF\xFE" gives two of them.
    const BadCommand commands[] = {
        {"an unknown verb", {"frobnicate"}, QStringLiteral("unknown command \"frobnicate\"")},
        {"an empty verb", {""}, QStringLiteral("unknown command \"\"")},
        {"a verb of invalid UTF-8", {"\xFF\xFE"}, QStringLiteral("unknown command \"\uFFFD\uFFFD\"")},
        {"a verb with an escape sequence", {"\x1B]0;owned\x07"}, QStringLiteral("\\u{001B}]0;owned\\u{0007}")},
        {"a huge verb", {repeated('v', bigArgument)}, QStringLiteral("(122880 characters)")},
        {"an unknown tab", {"open", "bogus"}, QStringLiteral("unknown tab \"bogus\"")},
        {"a tab of invalid UTF-8", {"open", "\xC0\xAF"}, QStringLiteral("unknown tab")},
        {"a huge tab", {"open", repeated('t', bigArgument)}, QStringLiteral("unknown tab")},
        {"open with two tabs", {"open", "home", "dev"}, QStringLiteral("too many arguments for \"open\"")},
        {"state with an argument", {"state", "x"}, QStringLiteral("too many arguments")},
        {"close with an argument", {"close", "now"}, QStringLiteral("too many arguments")},
        {"quit with an argument", {"quit", "now"}, QStringLiteral("too many arguments")},
        {"settings with an argument", {"settings", "x"}, QStringLiteral("too many arguments")},
        {"play-pause with an argument", {"play-pause", "1"}, QStringLiteral("too many arguments")},
        {"next with an argument", {"next", "2"}, QStringLiteral("too many arguments")},
        {"previous with an argument", {"previous", "x"}, QStringLiteral("too many arguments")},
        {"update check with more", {"update", "check", "now"}, QStringLiteral("expected \"update check\"")},
        {"update alone", {"update"}, QStringLiteral("expected \"update check\"")},
        {"update with another word", {"update", "now"}, QStringLiteral("expected \"update check\"")},
        {"config alone", {"config"}, QStringLiteral("expected \"config list\"")},
        {"config list with an argument", {"config", "list", "x"}, QStringLiteral("expected \"config list\"")},
        {"config get without a key", {"config", "get"}, QStringLiteral("expected \"config list\"")},
        {"config set without a value", {"config", "set", "openOnHover"}, QStringLiteral("expected \"config list\"")},
        {"config set with two values", {"config", "set", "openOnHover", "true", "false"}, QStringLiteral("expected \"config list\"")},
        {"config get of an unknown key", {"config", "get", "bogus"}, QStringLiteral("unknown preference \"bogus\"")},
        {"config set of an unknown key", {"config", "set", "bogus", "true"}, QStringLiteral("unknown preference")},
        {"config set of a key of invalid UTF-8", {"config", "set", "\xFF", "true"}, QStringLiteral("unknown preference \"\uFFFD\"")},
        {"config set of a huge key", {"config", "set", repeated('k', bigArgument), "true"}, QStringLiteral("unknown preference")},
        {"config set of a flag to maybe", {"config", "set", "openOnHover", "maybe"}, QStringLiteral("true or false")},
        {"config set of a huge value", {"config", "set", "openOnHover", repeated('1', bigArgument)}, QStringLiteral("true or false")},
        {"config set of a delay to nan", {"config", "set", "hoverDelay", "nan"}, QStringLiteral("0 to 0.6")},
        {"config set of a delay to -1", {"config", "set", "hoverDelay", "-1"}, QStringLiteral("0 to 0.6")},
        {"config set of a charge target to 79", {"config", "set", "fullChargeTarget", "79"}, QStringLiteral("80, 85")},
        {"config set of a mode of invalid UTF-8", {"config", "set", "keepAwakeMode", "\xED\xA0\x80"}, QStringLiteral("off, whileAgentsWork or always")},
        {"hooks alone", {"hooks"}, QStringLiteral("expected \"hooks install")},
        {"hooks install without an agent", {"hooks", "install"}, QStringLiteral("expected \"hooks install")},
        {"hooks for an unknown agent", {"hooks", "install", "vim"}, QStringLiteral("expected \"hooks install")},
        {"hooks status with an argument", {"hooks", "status", "x"}, QStringLiteral("expected \"hooks install")},
        {"build without a command", {"build"}, QStringLiteral("usage: halvio build")},
        {"build with --name and no name", {"build", "--name"}, QStringLiteral("expected a name after --name")},
    };

    const std::string before = snapshot();
    ASSERT_FALSE(before.empty());
    for (const BadCommand &c : commands) {
        SCOPED_TRACE(c.name);
        // The arguments are hex-encoded into a JSON array because QProcess takes text arguments.
        // Python turns them back into raw bytes with bytes.fromhex and execs the binary, with its
        // path as argv[0].
        QJsonArray hex;
        for (const QByteArray &argument : c.arguments)
            hex.append(QString::fromLatin1(argument.toHex()));
        // The JSON goes to Python's stdin. The binary path is Python's first script argument.
        const AppSandbox::Result result = s_sandbox->run(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json, os, sys; os.execv(sys.argv[1], [sys.argv[1]] + [bytes.fromhex(a) for a in json.load(sys.stdin)])"),
             QStringLiteral(HALVIO_BINARY)},
            QJsonDocument(hex).toJson(QJsonDocument::Compact));
        // Each case must exit with code 2, and stdout must stay empty.
        EXPECT_EQ(result.exitCode, 2) << qPrintable(result.err.left(500));
        EXPECT_TRUE(result.err.contains(c.errContains)) << qPrintable(result.err.left(500));
        EXPECT_TRUE(result.out.isEmpty()) << qPrintable(result.out.left(500));
        // The usage text aside, a message stays short however long the input.
        EXPECT_LE(result.err.size(), 1000);
        EXPECT_FALSE(result.err.contains(QChar(0x1B)));
        // The app's state is the same as before the commands ran.
        EXPECT_EQ(snapshot(), before);
    }
    expectRunning();
}
