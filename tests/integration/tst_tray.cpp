// The tray icon of the real app on a private session bus, hosted by a small
// StatusNotifierWatcher of the test's own; its menu read and used over
// com.canonical.dbusmenu as a panel would.
#include "app/StatusNotifierItem.h"
#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>

#include <memory>

namespace {
// The watcher's well-known bus name; the watcher also uses it as the interface name of its
// properties, so registeredItems() passes it twice.
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// Each test gets a fresh sandbox with its own dbus-daemon, plus a named client connection to that
// daemon.
class TrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before any reply is read, so the SniImageList and DBusMenuLayout values below can
        // be streamed out of QDBusArgument.
        registerTrayDBusTypes();
        QString error;
        ASSERT_TRUE(m_sandbox.start(&error)) << qPrintable(error);
        // connectToBus with a name that is already in use returns the existing connection, so
        // TearDown must drop this name before the next test connects to its new daemon.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("tray-test")));
        ASSERT_TRUE(m_bus->isConnected());
    }
    void TearDown() override
    {
        // The object is released before the named connection is removed, so no copy is left
        // holding the previous test's bus.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
    }

    QProcess *startWatcher()
    {
        // The fake watcher runs with the sandbox environment, so it joins the private bus; the
        // sandbox owns the process and kills it at the end.
        QProcess *watcher = m_sandbox.spawn(QStringLiteral("/usr/bin/python3"), {QStringLiteral(HALVIO_FAKE_SNI_WATCHER)});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in void functions;
        // the pointer is returned even when the name never appears.
        EXPECT_TRUE(waitUntil([&] { return m_bus->interface()->isServiceRegistered(watcherName).value(); }, 10000))
            << "the watcher did not come up";
        return watcher;
    }
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Blocks for up to 5 s; a failure comes back as an error reply, not an exception.
        return m_bus->call(message, QDBus::Block, 5000);
    }
    QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {interface, name});
        // An empty reply gives an invalid QVariant; otherwise Get's single argument is unwrapped
        // from its QDBusVariant.
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    QStringList registeredItems()
    {
        // Yields an empty list while no watcher is up, so the waitUntil loops simply keep polling.
        return property(watcherName, QStringLiteral("/StatusNotifierWatcher"), watcherName, QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }
    // Looks for the library name in the process's memory map; false if the maps file cannot be
    // opened.
    static bool loadsWidgets(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Widgets");
    }
    // For example, pid 4242 gives "org.kde.StatusNotifierItem-4242-1".
    static QString itemName(qint64 pid) { return QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(pid); }

    AppSandbox m_sandbox;
    std::unique_ptr<QDBusConnection> m_bus;
};
} // namespace

// The app starts with no watcher on the bus. It must report no tray and claim no item name, then
// register once a watcher appears, and register again after that watcher restarts.
TEST_F(TrayTest, WithoutATrayNothingIsLoadedAndTheFirstWatcherGetsTheIcon)
{
    QProcess *app = m_sandbox.launch();
    ASSERT_TRUE(app);
    const qint64 pid = app->processId();
    EXPECT_EQ(m_sandbox.state().value(QStringLiteral("tray")).toString(), QStringLiteral("none"));
    EXPECT_FALSE(m_bus->interface()->isServiceRegistered(itemName(pid)).value());

    // The item only shows up after this, so the app has to notice a watcher arriving after its own
    // start.
    QProcess *watcher = startWatcher();
    EXPECT_TRUE(waitUntil([&] { return registeredItems().contains(itemName(pid)); }, 10000)) << "the app never registered its item";
    EXPECT_EQ(m_sandbox.state().value(QStringLiteral("tray")).toString(), QStringLiteral("statusNotifier"));

    // A panel that restarts gets the item again.
    watcher->kill();
    // The old watcher must be gone first; otherwise startWatcher could see the old owner of the
    // name and return at once.
    watcher->waitForFinished();
    startWatcher();
    EXPECT_TRUE(waitUntil([&] { return registeredItems().contains(itemName(pid)); }, 10000)) << "not registered with the new watcher";
    // Checked last, so it covers every tray step taken above.
    EXPECT_FALSE(loadsWidgets(pid)) << "the app loaded the widgets library";
}

TEST_F(TrayTest, TheItemAndItsMenuAreServedAndTheMenuRunsItsActions)
{
    startWatcher();
    QProcess *app = m_sandbox.launch();
    ASSERT_TRUE(app);
    const QString service = itemName(app->processId());
    ASSERT_TRUE(waitUntil([&] { return registeredItems().contains(service); }, 10000));

    const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
    const QString itemPath = QStringLiteral("/StatusNotifierItem");
    EXPECT_EQ(property(service, itemPath, sni, QStringLiteral("Title")).toString(), QStringLiteral("Halvio"));
    EXPECT_EQ(property(service, itemPath, sni, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_TRUE(property(service, itemPath, sni, QStringLiteral("ItemIsMenu")).toBool());
    const QString menuPath = property(service, itemPath, sni, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    ASSERT_EQ(menuPath, QStringLiteral("/MenuBar"));
    SniImageList pixmaps;
    property(service, itemPath, sni, QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const SniImage &image : pixmaps)
        EXPECT_EQ(image.argb.size(), qsizetype(image.width) * image.height * 4);

    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    // Root id 0, depth -1 for the whole tree, and an empty property list for all properties; the
    // reply is the layout revision, then the layout.
    const QDBusMessage reply = call(service, menuPath, dbusmenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    ASSERT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
    DBusMenuLayout root;
    // Argument 1 is the layout struct; argument 0 is the revision.
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    QStringList shown;
    int quitId = -1;
    QVariant settingsShortcut;
    // Each child is a variant wrapping another (ia{sv}av) struct, so it is streamed out
    // separately.
    for (const QDBusVariant &child : root.children) {
        DBusMenuLayout entry;
        child.variant().value<QDBusArgument>() >> entry;
        const QString label = entry.properties.value(QStringLiteral("label")).toString();
        // Separators are recorded as "-" so that the expected list pins down where they sit.
        shown << (entry.properties.value(QStringLiteral("type")).toString() == u"separator" ? QStringLiteral("-") : label);
        if (label == u"Quit Halvio")
            quitId = entry.id;
        if (label == u"Settings…")
            settingsShortcut = entry.properties.value(QStringLiteral("shortcut"));
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Settings…"), QStringLiteral("Check for Updates…"), QStringLiteral("-"),
                                  QStringLiteral("About Halvio…"), QStringLiteral("More Apps by Morrowfen…"),
                                  QStringLiteral("Contact the Developer…"), QStringLiteral("-"), QStringLiteral("Quit Halvio")}));
    // The shortcut is a list of key combinations, each a list of key names.
    QList<QStringList> shortcut;
    settingsShortcut.value<QDBusArgument>() >> shortcut;
    EXPECT_EQ(shortcut, (QList<QStringList>{{QStringLiteral("Control"), QStringLiteral("comma")}}));

    // Clicking "Quit Halvio" in the panel's menu ends the app.
    const QDBusMessage clicked = call(service, menuPath, dbusmenu, QStringLiteral("Event"),
                                      {quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    EXPECT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << qPrintable(clicked.errorMessage());
    // The app ending is the only effect observed for the click.
    EXPECT_TRUE(app->waitForFinished(10000)) << "Quit Halvio did not end the app";
}
