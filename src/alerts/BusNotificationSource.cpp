/*
 * Opens a private libdbus connection to a session bus, turns it into a monitor for notification
 * traffic, and decodes each passing message into a NotificationMessage for deliver(). start()
 * opens and registers the connection on a serial queue because that blocks. The result comes back
 * to the object's thread, where a generation counter discards a connection whose start was stopped
 * meanwhile. attach() then watches the connection's socket, and drain() pops and decodes every
 * queued message. detach() deletes the notifier and then drops the connection, whose destructor
 * closes the bus.
 */
#include "alerts/BusNotificationSource.h"

#include "base/SerialQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <dbus/dbus.h>

Q_LOGGING_CATEGORY(lcNotificationBus, "halvio.platform.notifications", QtWarningMsg)

namespace {
const char *const notificationsInterface = "org.freedesktop.Notifications";
const char *const gtkInterface = "org.gtk.Notifications";

// What the monitor asks to see. Replies and errors carry no interface, so
// replies are taken from the notification server alone (the bus resolves a
// well-known sender to its current owner); errors are rare enough to take all.
const char *const matchRules[] = {
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
    "type='signal',interface='org.freedesktop.Notifications',member='NotificationClosed'",
    "type='method_return',sender='org.freedesktop.Notifications'",
    "type='error'",
    "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
    "type='method_call',interface='org.gtk.Notifications',member='RemoveNotification'",
};

// Decodes UTF-8 and cuts the result to maxFieldLength UTF-16 units, so one oversized field stays
// bounded.
QString text(const char *utf8)
{
    QString result = QString::fromUtf8(utf8);
    if (result.size() > BusNotificationSource::maxFieldLength)
        result.truncate(BusNotificationSource::maxFieldLength);
    return result;
}

// Reads a string argument and advances. On any other type it returns empty and does not advance,
// so the next read sees the same argument.
QString nextString(DBusMessageIter *it)
{
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING)
        return {};
    const char *value = nullptr;
    dbus_message_iter_get_basic(it, &value);
    dbus_message_iter_next(it);
    return text(value);
}

// Unlike nextString, this always advances. It returns a zero T when the argument is not of the
// given type.
template <typename T> T nextNumber(DBusMessageIter *it, int type)
{
    T value {};
    if (dbus_message_iter_get_arg_type(it) == type)
        dbus_message_iter_get_basic(it, &value);
    dbus_message_iter_next(it);
    return value;
}

// title and body of a GNOME notification's a{sv}.
void readGtkNotification(DBusMessageIter *dict, NotificationMessage &message)
{
    DBusMessageIter entries;
    dbus_message_iter_recurse(dict, &entries);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const QString key = nextString(&entry);
        // Each entry is a string key followed by a variant. Keys other than title and body are
        // skipped. A title or body that is not a string leaves that field empty, because
        // nextString returns empty.
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
            DBusMessageIter variant;
            dbus_message_iter_recurse(&entry, &variant);
            if (key == u"title")
                message.summary = nextString(&variant);
            else if (key == u"body")
                message.body = nextString(&variant);
        }
        dbus_message_iter_next(&entries);
    }
}

// Picks the kind by message type and member, and rejects any message whose signature differs from
// the expected one. This ensures the positional reads below line up with the arguments.
std::optional<NotificationMessage> decode(DBusMessage *raw)
{
    NotificationMessage message;
    DBusMessageIter it;
    const bool hasArguments = dbus_message_iter_init(raw, &it);
    switch (dbus_message_get_type(raw)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL: {
        // The caller's unique name and the call serial identify this call. The reply carries them
        // back as its destination and reply serial, which is how the reader pairs the two.
        const char *sender = dbus_message_get_sender(raw);
        message.peer = QString::fromUtf8(sender ? sender : "");
        message.serial = dbus_message_get_serial(raw);
        if (dbus_message_is_method_call(raw, notificationsInterface, "Notify")) {
            // Notify's arguments in order: app name, replaced id, icon, summary, body, actions,
            // hints and expire timeout.
            if (!dbus_message_has_signature(raw, "susssasa{sv}i"))
                return std::nullopt;
            message.kind = NotificationMessage::Kind::notify;
            message.appName = nextString(&it);
            // The id of the notification this one replaces; zero when none.
            message.id = nextNumber<dbus_uint32_t>(&it, DBUS_TYPE_UINT32);
            nextString(&it); // icon
            message.summary = nextString(&it);
            message.body = nextString(&it);
            // Iterating past a container skips it whole, so actions and hints are passed over
            // without being read.
            dbus_message_iter_next(&it); // actions
            dbus_message_iter_next(&it); // hints
            // Milliseconds. The reader treats a negative value as the server's default.
            message.expireTimeout = nextNumber<dbus_int32_t>(&it, DBUS_TYPE_INT32);
            return message;
        }
        if (dbus_message_is_method_call(raw, gtkInterface, "AddNotification")) {
            if (!dbus_message_has_signature(raw, "ssa{sv}"))
                return std::nullopt;
            message.kind = NotificationMessage::Kind::gtkAdd;
            message.appName = nextString(&it);
            message.gtkId = nextString(&it);
            // The iterator now stands on the a{sv} argument that follows the two strings.
            readGtkNotification(&it, message);
            return message;
        }
        if (dbus_message_is_method_call(raw, gtkInterface, "RemoveNotification")) {
            if (!dbus_message_has_signature(raw, "ss"))
                return std::nullopt;
            message.kind = NotificationMessage::Kind::gtkRemove;
            message.appName = nextString(&it);
            message.gtkId = nextString(&it);
            return message;
        }
        return std::nullopt;
    }
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case DBUS_MESSAGE_TYPE_ERROR: {
        // A reply's destination and reply serial match the sender and serial recorded for the call
        // it answers.
        const char *destination = dbus_message_get_destination(raw);
        message.kind = NotificationMessage::Kind::notifyReply;
        message.peer = QString::fromUtf8(destination ? destination : "");
        message.serial = dbus_message_get_reply_serial(raw);
        message.ok = dbus_message_get_type(raw) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        // An error needs no arguments: it reports only its reply serial with ok false. A
        // successful reply is kept only when it carries exactly one uint32, the server's id for
        // the notification.
        if (message.ok) {
            if (!hasArguments || !dbus_message_has_signature(raw, "u"))
                return std::nullopt; // a reply to something other than Notify
            message.id = nextNumber<dbus_uint32_t>(&it, DBUS_TYPE_UINT32);
        }
        return message;
    }
    case DBUS_MESSAGE_TYPE_SIGNAL:
        // Accepts only NotificationClosed with two uint32 arguments. The first is the closed id;
        // the second is not read.
        if (!dbus_message_is_signal(raw, notificationsInterface, "NotificationClosed") || !dbus_message_has_signature(raw, "uu"))
            return std::nullopt;
        message.kind = NotificationMessage::Kind::closed;
        message.id = nextNumber<dbus_uint32_t>(&it, DBUS_TYPE_UINT32);
        return message;
    default:
        return std::nullopt;
    }
}

QString sessionBusAddress()
{
    // An address set in the environment takes precedence; an empty result makes open() record an
    // error instead of connecting.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    // Where systemd's user bus lives; no other way is tried (libdbus would
    // start a bus of its own for an X session, which is not ours to do).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}
} // namespace

// Holds the private connection, or null after a failure with the reason in error. It is built on
// the queue and handed to the object's thread by shared_ptr. The last owner closes and unrefs the
// bus.
struct BusNotificationSource::Connection {
    DBusConnection *bus = nullptr;
    QString error;

    ~Connection()
    {
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }

    // Blocking; runs on the queue.
    void open(const QString &address)
    {
        if (address.isEmpty()) {
            error = QStringLiteral("no session bus address");
            return;
        }
        DBusError err;
        dbus_error_init(&err);
        // A private connection is not shared with other libdbus users in the process.
        // dbus_bus_register performs the Hello handshake the bus requires before any other call.
        bus = dbus_connection_open_private(address.toUtf8().constData(), &err);
        if (bus && !dbus_bus_register(bus, &err)) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
        }
        if (!bus) {
            error = QString::fromUtf8(err.message ? err.message : "cannot connect");
            dbus_error_free(&err);
            return;
        }
        // Losing the bus then does not exit the process; drain() notices the disconnect instead.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);

        // Asks the bus to make this connection a monitor for matchRules, with flags 0. A bus that
        // refuses answers with an error, which becomes the error text.
        DBusMessage *call = dbus_message_new_method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
        DBusMessageIter args;
        DBusMessageIter rules;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &rules);
        for (const char *rule : matchRules)
            dbus_message_iter_append_basic(&rules, DBUS_TYPE_STRING, &rule);
        dbus_message_iter_close_container(&args, &rules);
        const dbus_uint32_t flags = 0;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
        // Waits at most setUpTimeoutMs. On failure the connection is closed, so the caller sees
        // bus as null.
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, setUpTimeoutMs, &err);
        dbus_message_unref(call);
        if (!reply) {
            error = QString::fromUtf8(err.name ? err.name : "") + QStringLiteral(": ")
                + QString::fromUtf8(err.message ? err.message : "no reply");
            dbus_error_free(&err);
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
            return;
        }
        dbus_message_unref(reply);
    }
};

BusNotificationSource::BusNotificationSource(const QString &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
}

BusNotificationSource::~BusNotificationSource()
{
    detach();
}

void BusNotificationSource::start()
{
    // A start() while already running does nothing.
    if (m_running)
        return;
    m_running = true;
    // Each start and stop bumps the generation. A finished open that carries a stale generation
    // belongs to an earlier start and is dropped; its Connection closes when the last shared_ptr
    // goes.
    const quint64 generation = ++m_generation;
    if (!m_queue)
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.banners.bus"));
    // The address is resolved on this thread, before the blocking open is queued.
    const QString address = m_address.isEmpty() ? sessionBusAddress() : m_address;
    m_queue->run(
        this,
        [address] {
            auto connection = std::make_shared<Connection>();
            connection->open(address);
            return connection;
        },
        [this, generation](std::shared_ptr<Connection> connection) {
            if (!m_running || generation != m_generation)
                return; // stopped (and perhaps started again) meanwhile
            if (!connection->bus) {
                // The refusal is logged only once per object, even across restarts, but monitoring
                // is reported off each time.
                if (!m_toldRefusal)
                    qCDebug(lcNotificationBus) << "cannot watch notifications on the session bus:" << connection->error;
                m_toldRefusal = true;
                setMonitoring(false);
                return;
            }
            attach(std::move(connection));
        });
}

void BusNotificationSource::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // Bumping the generation makes any open still running on the queue be discarded when it
    // returns.
    ++m_generation;
    detach();
    setMonitoring(false);
}

void BusNotificationSource::attach(std::shared_ptr<Connection> connection)
{
    m_connection = std::move(connection);
    int fd = -1;
    // QSocketNotifier needs a file descriptor. Without one, the connection is dropped and nothing
    // is monitored.
    if (!dbus_connection_get_unix_fd(m_connection->bus, &fd)) {
        qCDebug(lcNotificationBus) << "the bus connection has no socket to watch";
        m_connection.reset();
        setMonitoring(false);
        return;
    }
    // Deleted by detach() before the connection is released, so the notifier is gone before its
    // socket closes.
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BusNotificationSource::drain);
    setMonitoring(true);
    drain(); // whatever arrived while the monitor was being set up
}

void BusNotificationSource::detach()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

void BusNotificationSource::drain()
{
    if (!m_connection)
        return;
    DBusConnection *bus = m_connection->bus;
    // A zero timeout makes this non-blocking. It moves whatever the socket holds into libdbus's
    // queue, and each queued message is then popped, decoded and freed before delivery.
    dbus_connection_read_write(bus, 0);
    while (DBusMessage *raw = dbus_connection_pop_message(bus)) {
        const std::optional<NotificationMessage> message = decode(raw);
        dbus_message_unref(raw);
        if (message)
            deliver(*message);
        if (!m_connection)
            return; // a receiver stopped us
    }
    // After the bus drops the connection, it is detached and monitoring is reported off. m_running
    // stays true, so only stop() followed by start() opens a new one.
    if (!dbus_connection_get_is_connected(bus)) {
        qCDebug(lcNotificationBus) << "the session bus closed the monitor connection";
        detach();
        setMonitoring(false);
    }
}
