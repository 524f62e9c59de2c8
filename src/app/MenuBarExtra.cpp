/*
 * Puts the tray icon and its fixed menu on whichever tray exists, and moves it as trays come and
 * go. show starts two watches, one on the StatusNotifierWatcher bus name and one for an X11 tray
 * announcing itself, and both lead to choose, which prefers the StatusNotifier host, then XEmbed,
 * then none. setHost creates or drops the StatusNotifierItem and starts or stops the halvio-tray
 * child process; that process ending on its own also leads back to choose. Clicks from either host
 * run the Actions callbacks by the entry's position in m_entries.
 */
#include "app/MenuBarExtra.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>

#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcMenuBarExtra, "halvio.tray", QtWarningMsg)

// Whether an XEmbed tray (the owner of _NET_SYSTEM_TRAY_Sn) exists, and
// word when one appears: a tray that takes the selection says so to every
// client listening on the root window.
class XEmbedTrayWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Stays inert, with a null connection, unless the app runs on the xcb platform with at least
    // one screen; only the first screen's root and its S0 tray selection are watched.
    XEmbedTrayWatch()
    {
        auto *x11 = qGuiApp && QGuiApplication::platformName() == u"xcb" ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                                                           : nullptr;
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        if (screens.rem <= 0) {
            m_connection = nullptr;
            return;
        }
        m_root = screens.data->root;
        m_selection = atom("_NET_SYSTEM_TRAY_S0");
        m_manager = atom("MANAGER");
    }
    ~XEmbedTrayWatch() override
    {
        if (m_filtering)
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Asks the X server who owns the selection, a blocking round trip; no reply counts as no tray.
    bool present() const
    {
        if (!m_connection || m_selection == XCB_NONE)
            return false;
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        free(reply);
        return owned;
    }

    // Listens for a tray's arrival until stop().
    void watch()
    {
        if (!m_connection || m_filtering)
            return;
        // Adds structure events to what this client already selects on the root.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
        // The current mask is kept and StructureNotify is added, because setting the event mask
        // replaces it whole and would drop events Qt already selected on the root. The MANAGER
        // announcement is sent to the root with that mask, so it only reaches clients that have
        // selected it.
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        free(attributes);
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
    }
    void stop()
    {
        if (!m_filtering)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        m_filtering = false;
    }

    // Always returns false, so Qt still handles every event this filter sees.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The high bit of response_type marks an event sent by another client, as MANAGER
        // announcements are, so it is masked off before comparing.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
        // data32[1] holds the selection being announced. The signal is queued, so the slots run
        // after the filter returns, outside native event handling.
        if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection)
            QMetaObject::invokeMethod(this, &XEmbedTrayWatch::appeared, Qt::QueuedConnection);
        return false;
    }

Q_SIGNALS:
    void appeared();

private:
    // Gives XCB_NONE when the atom cannot be interned, and present then reports no tray.
    xcb_atom_t atom(const char *name) const
    {
        auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_manager = XCB_NONE;
    bool m_filtering = false;
};

// An empty TrayMenuEntry is a separator. Positions matter: halvio-tray reports a zero-based index
// into this list, while the status notifier menu uses index plus one as the item id.
MenuBarExtra::MenuBarExtra(Actions actions, QObject *parent)
    : QObject(parent)
{
    auto entry = [](const QString &label, std::function<void()> action, const QKeySequence &shortcut = {}) {
        return TrayMenuEntry{label, shortcut, std::move(action)};
    };
    m_entries = {
        entry(tr("Settings…"), actions.showSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma)),
        entry(tr("Check for Updates…"), actions.checkForUpdates),
        TrayMenuEntry{},
        entry(tr("About Halvio…"), actions.showAbout),
        entry(tr("More Apps by Morrowfen…"), actions.openAppsPage),
        entry(tr("Contact the Developer…"), actions.contactDeveloper),
        TrayMenuEntry{},
        entry(tr("Quit Halvio"), actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q)),
    };
}

// A running halvio-tray is closed, or killed, before the object goes.
MenuBarExtra::~MenuBarExtra()
{
    stopXEmbed();
}

QIcon MenuBarExtra::icon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The line width grows with the size but never drops below 1 px. E.g. at 16 px it is about
        // 1.14 and the frame starts as the band from y 2.4 to 13.6; at 64 px it is about 4.57.
        const qreal line = std::max<qreal>(1.0, size / 14.0);
        const QRectF outer = QRectF(0, size * 0.15, size, size * 0.7).adjusted(line, line, -line, -line);
        const qreal radius = size * 0.12;
        painter.setPen(QPen(Qt::white, line));
        painter.drawRoundedRect(outer, radius, radius);
        const QRectF inner = outer.adjusted(line * 1.5, line * 1.5, -line * 1.5, -line * 1.5);
        QPainterPath top;
        top.addRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 3.0), radius / 2, radius / 2);
        painter.fillPath(top, Qt::white);
        icon.addPixmap(pixmap);
    }
    // The installed symbolic icon where there is one; the drawn one otherwise.
    return QIcon::fromTheme(QStringLiteral("com.morrowfen.halvioapp-symbolic"), icon);
}

// Looks beside the executable first, then in ../libexec/halvio. Returns the canonical path of the
// first executable match, or an empty string when neither is executable.
QString MenuBarExtra::xembedProgram()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {dir.filePath(QStringLiteral("halvio-tray")), dir.filePath(QStringLiteral("../libexec/halvio/halvio-tray"))}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

void MenuBarExtra::show()
{
    // Later calls return at once, so the two watchers are created only once.
    if (m_shown)
        return;
    m_shown = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus only the XEmbed route can be chosen.
    if (bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(QString::fromLatin1(StatusNotifierItem::watcherService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { choose(); });
    }
    m_xembedWatch = std::make_unique<XEmbedTrayWatch>();
    connect(m_xembedWatch.get(), &XEmbedTrayWatch::appeared, this, [this] { choose(); });
    choose();
}

void MenuBarExtra::choose()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Whether the watcher name is registered right now decides, not whether an item already
    // exists, since the watcher may have gone.
    const bool watcher = bus.isConnected() && bus.interface()->isServiceRegistered(QString::fromLatin1(StatusNotifierItem::watcherService));
    if (watcher) {
        setHost(Host::statusNotifier);
    } else if (m_host == Host::xembed || m_xembedWatch->present()) {
        setHost(Host::xembed);
    } else {
        setHost(Host::none);
    }
    // Waiting for an XEmbed tray only matters while there is no icon at all.
    if (m_host == Host::none)
        m_xembedWatch->watch();
    else
        m_xembedWatch->stop();
}

void MenuBarExtra::setHost(Host host)
{
    // A failed publish turns the request into none here, not into XEmbed; the next owner change or
    // tray announcement tries again.
    if (host == Host::statusNotifier) {
        // A watcher that restarted forgets its items: tell it again.
        if (!m_item) {
            m_item = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(), QStringLiteral("Halvio"), icon(), m_entries);
            if (!m_item->publish()) {
                m_item.reset();
                host = Host::none;
            }
        } else {
            m_item->registerWithWatcher();
        }
    } else {
        // Every other host drops the item, which takes its objects and name off the bus.
        m_item.reset();
    }
    if (host == Host::xembed)
        startXEmbed();
    else
        stopXEmbed();
    // When halvio-tray is not found, startXEmbed leaves m_xembed null and the host becomes none.
    if (host == Host::xembed && !m_xembed)
        host = Host::none;
    // hostChanged fires only on a real change, so re-registering with a restarted watcher stays
    // silent.
    if (m_host == host)
        return;
    m_host = host;
    Q_EMIT hostChanged();
}

void MenuBarExtra::startXEmbed()
{
    if (m_xembed)
        return;
    const QString program = xembedProgram();
    if (program.isEmpty()) {
        qCWarning(lcMenuBarExtra) << "halvio-tray is not installed beside halvio: no tray icon";
        return;
    }
    // Each entry becomes two arguments, the label and then the portable shortcut text, e.g. "Quit
    // Halvio" and "Ctrl+Q"; a separator gives two empty strings.
    QStringList arguments;
    for (const TrayMenuEntry &entry : m_entries)
        arguments << entry.label << entry.shortcut.toString(QKeySequence::PortableText);
    m_xembed = new QProcess(this);
    m_xembed->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It prints the number of each chosen entry, one a line, and ends when
    // its input closes (with this process).
    connect(m_xembed, &QProcess::readyReadStandardOutput, this, [this] {
        // m_xembed is checked on each pass because an action may stop the host and null it. A line
        // that does not parse, is out of range, or names an entry without an action is skipped.
        while (m_xembed && m_xembed->canReadLine()) {
            bool ok = false;
            const int index = m_xembed->readLine().trimmed().toInt(&ok);
            if (ok && index >= 0 && index < m_entries.size() && m_entries.at(index).action)
                m_entries.at(index).action();
        }
    });
    connect(m_xembed, &QProcess::finished, this, [this] {
        // deleteLater, because this runs inside the process's own signal. stopXEmbed disconnects
        // before stopping, so this handler only runs when the child ended on its own, and choose
        // then looks for another tray.
        m_xembed->deleteLater();
        m_xembed = nullptr;
        if (m_host == Host::xembed) {
            m_host = Host::none;
            Q_EMIT hostChanged();
            choose();
        }
    });
    m_xembed->start(program, arguments);
    // The icon, drawn here so it is defined in one place, as PNG on stdin.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon().pixmap(64, 64).save(&buffer, "PNG");
    m_xembed->write(png.toBase64() + '\n');
}

void MenuBarExtra::stopXEmbed()
{
    if (!m_xembed)
        return;
    // The member is cleared and the signals disconnected before the blocking waits, so the
    // finished handler cannot call choose or touch the deleted process.
    QProcess *process = m_xembed;
    m_xembed = nullptr;
    process->disconnect(this);
    // Closing stdin asks the child to end. After 2000 ms it is killed and given 1000 ms more
    // before it is deleted.
    process->closeWriteChannel();
    if (!process->waitForFinished(2000))
        process->kill();
    process->waitForFinished(1000);
    delete process;
}

#include "MenuBarExtra.moc"
