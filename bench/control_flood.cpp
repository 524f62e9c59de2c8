// Floods the running app's control interface with bad calls and reports its
// resident memory before, during and after, and the calls per second reached.
// Mixes wrong argument types and counts, unknown methods, unknown tabs, keys
// and values, out-of-range numbers, escape sequences and unusual Unicode,
// strings over the length cap (up to 1 MB), and now and then a call whose
// text is invalid UTF-8 written on the wire (the bus drops that sender).
// Every call must come back as an error; a success is counted and reported.
//
//   control_flood PID [calls] [settle-seconds]
// Run by bench/control-flood.sh, which starts the app on a private bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>
#include <QTimer>

#include <dbus/dbus.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace {
const QString service = QStringLiteral("com.morrowfen.halvioapp");
const QString path = QStringLiteral("/com/morrowfen/halvioapp");
const QString interface = QStringLiteral("com.morrowfen.halvioapp.Control");

// Returns the VmRSS figure in kB from /proc, or -1 if the status file cannot be opened or has no
// such line. main also uses it to check that the PID exists.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QDBusMessage control(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

// The i-th bad call of the mix.
QDBusMessage badCall(int i)
{
    // Both strings are built once: 1 << 20 is 1,048,576 characters, and overCap has 4096.
    static const QString megabyte(1 << 20, u'x');
    static const QString overCap(4096, u'y');
    // Every thousandth call (i = 999, 1999, …) sends the megabyte string in place of the regular
    // mix.
    if (i % 1000 == 999)
        return control(QStringLiteral("Open"), {megabyte});
    // The sixteen variants repeat in order, picked by i % 16.
    switch (i % 16) {
    case 0: return control(QStringLiteral("Open"), {QStringLiteral("bogus%1").arg(i)});
    case 1: return control(QStringLiteral("Open"), {42});
    case 2: return control(QStringLiteral("Open"), {QStringLiteral("home"), QStringLiteral("dev")});
    // Carries control and direction characters inside a tab name.
    case 3: return control(QStringLiteral("Open"), {QStringLiteral("\x1B]0;owned\x07\u202E\u200B")});
    case 4: return control(QStringLiteral("Open"), {overCap});
    case 5: return control(QStringLiteral("Quit"), {QStringLiteral("now")});
    case 6: return control(QStringLiteral("SetPreference"), {QStringLiteral("bogus%1").arg(i), QStringLiteral("true")});
    case 7: return control(QStringLiteral("SetPreference"), {QStringLiteral("hoverDelay"), QStringLiteral("1e308")});
    case 8: return control(QStringLiteral("SetPreference"), {QStringLiteral("fullChargeTarget"), QStringLiteral("4294967376")});
    case 9: return control(QStringLiteral("SetPreference"), {QStringLiteral("keepAwakeMode"), QString::fromUtf8("\xF0\x9F\x98\x80")});
    case 10: return control(QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), false});
    case 11: return control(QStringLiteral("SetPreference"), {QStringLiteral("openOnHover"), overCap});
    // Sends State one argument wrapped in a variant.
    case 12: return control(QStringLiteral("State"), {QVariant::fromValue(QDBusVariant(i))});
    // The method names cycle through 97 variants.
    case 13: return control(QStringLiteral("Frobnicate%1").arg(i % 97), {});
    // Puts an embedded NUL character in a tab name.
    case 14: return control(QStringLiteral("Open"), {QStringLiteral("bogus") + QChar(0) + QStringLiteral("home")});
    default: {
        // Uses the right method and argument on an interface other than Control.
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.morrowfen.halvioapp.Nope"),
                                                              QStringLiteral("Open"));
        message << QStringLiteral("home");
        return message;
    }
    }
}

// Writes Open(<invalid UTF-8>) on a connection of its own, bypassing
// libdbus's checks; true when the bus then closed that connection.
bool sendInvalidUtf8(const QByteArray &address)
{
    DBusError error;
    dbus_error_init(&error);
    // Uses a private libdbus connection of its own, so the bus closing it leaves the Qt connection
    // the flood runs on untouched.
    DBusConnection *connection = dbus_connection_open_private(address.constData(), &error);
    bool dropped = false;
    // Registering with the bus must succeed before the message is built and sent.
    if (connection && dbus_bus_register(connection, &error)) {
        DBusMessage *message = dbus_message_new_method_call(service.toUtf8().constData(), path.toUtf8().constData(),
                                                            interface.toUtf8().constData(), "Open");
        // An ASCII placeholder passes libdbus's checks when appended; its bytes are swapped only
        // after marshalling.
        const char *placeholder = "@@@@";
        dbus_message_append_args(message, DBUS_TYPE_STRING, &placeholder, DBUS_TYPE_INVALID);
        // A serial is set by hand because the message is written to the socket directly rather
        // than sent through libdbus.
        dbus_message_set_serial(message, 7);
        char *marshalled = nullptr;
        int length = 0;
        int fd = -1;
        if (dbus_message_marshal(message, &marshalled, &length) && dbus_connection_get_unix_fd(connection, &fd)) {
            QByteArray bytes(marshalled, length);
            // The replacement has the same length, so the length fields in the marshalled message
            // stay correct. lastIndexOf picks the copy in the body.
            bytes.replace(bytes.lastIndexOf("@@@@"), 4, "\xFF\xFE\xC0\xAF");
            if (::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()) {
                // Whatever was still coming is dropped; the end of the stream counts.
                char buffer[4096];
                pollfd p {fd, POLLIN, 0};
                // Reads until the stream ends or a hard error occurs. Five seconds with no data
                // ends the loop with `dropped` still false.
                while (!dropped && ::poll(&p, 1, 5000) > 0) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    // EAGAIN and EINTR are not taken as the bus closing the connection.
                    dropped = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                }
            }
        }
        dbus_free(marshalled);
        dbus_message_unref(message);
    }
    // The private connection is closed before its last reference is released.
    if (connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return dropped;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // A missing or non-numeric PID gives 0, which leads to the usage message.
    const qint64 pid = arguments.value(1).toLongLong();
    const int total = arguments.size() > 2 ? arguments.at(2).toInt() : 100000;
    const int settleSeconds = arguments.size() > 3 ? arguments.at(3).toInt() : 5;
    if (pid <= 0 || total <= 0 || residentKb(pid) < 0) {
        std::fprintf(stderr, "usage: control_flood PID [calls] [settle-seconds] (PID: the running app)\n");
        return 2;
    }
    // The raw libdbus connection goes to the same session bus that QtDBus uses.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "control_flood: no session bus\n");
        return 1;
    }

    const long before = residentKb(pid);
    std::printf("resident memory before:       %.1f MB\n", double(before) / 1024);
    std::fflush(stdout);

    // Keeps a window of calls in flight: as fast as the app answers.
    constexpr int inFlight = 128;
    int sent = 0;
    int answered = 0;
    int successes = 0;
    int invalidSent = 0;
    int invalidDropped = 0;
    // Counts the errors by D-Bus error name, printed in name order at the end.
    QMap<QString, int> errors;
    QElapsedTimer clock;
    clock.start();
    // Each send is followed by one more send from its answer handler, so up to 128 calls stay
    // outstanding until `total` have been sent.
    std::function<void()> sendNext = [&] {
        const int i = sent++;
        // At i = 500, 1500, … the raw invalid message is sent first. This blocks the loop until
        // the bus drops that connection or the 5 s poll runs out.
        if (i % 1000 == 500) {
            ++invalidSent;
            invalidDropped += sendInvalidUtf8(address) ? 1 : 0;
        }
        // Each asynchronous call is allowed 30 s before it counts as an error.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(badCall(i), 30000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&, watcher] {
            // deleteLater is used because the watcher is still emitting its own finished signal.
            watcher->deleteLater();
            ++answered;
            if (watcher->isError())
                ++errors[watcher->error().name()];
            else
                ++successes;
            // Prints a progress line with resident memory every 20,000 answers.
            if (answered % 20000 == 0) {
                std::printf("  after %6d calls: %.1f MB resident\n", answered, double(residentKb(pid)) / 1024);
                std::fflush(stdout);
            }
            // Once all calls are sent, later answers only count. The one that brings the total in
            // quits the event loop.
            if (sent < total)
                sendNext();
            else if (answered == total)
                app.quit();
        });
    };
    for (int i = 0; i < inFlight && sent < total; ++i)
        sendNext();
    app.exec();
    // The elapsed time includes the blocking invalid-UTF-8 sends.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    // Memory is read right after the flood and again after the settle time, to show whether it
    // comes back down.
    const long after = residentKb(pid);
    QThread::sleep(static_cast<unsigned long>(settleSeconds));
    const long settled = residentKb(pid);
    // A final plain State call shows whether the app still answers.
    const QDBusMessage state = bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("State")));

    std::printf("bad calls:                    %d in %.2f s: %.0f calls per second\n", total, seconds, total / seconds);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("  %-44s %d\n", qPrintable(it.key()), it.value());
    std::printf("  answered as a success:                       %d\n", successes);
    std::printf("invalid UTF-8 on the wire:    %d sent, %d senders dropped by the bus\n", invalidSent, invalidDropped);
    std::printf("resident memory after:        %.1f MB (%+.1f MB)\n", double(after) / 1024, double(after - before) / 1024);
    std::printf("resident memory after %2d s:   %.1f MB (%+.1f MB)\n", settleSeconds, double(settled) / 1024,
                double(settled - before) / 1024);
    std::printf("app still answers:            %s\n", state.type() == QDBusMessage::ReplyMessage ? "yes" : "NO");
    // Exits with 0 only if no bad call succeeded and the final State got a reply.
    return successes == 0 && state.type() == QDBusMessage::ReplyMessage ? 0 : 1;
}
