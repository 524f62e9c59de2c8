/*
 * Serves the tray icon over D-Bus through two plain child objects: one carries the
 * StatusNotifierItem interface with title, pixmaps and activation, the other the dbusmenu
 * interface that lists the entries and takes clicks. Both adaptors only forward to
 * StatusNotifierItem, which owns the entries and derives each layout and property from them on
 * every call. publish registers both object paths and a process-specific service name, then
 * announces that name to the watcher. The custom structures must be known to the D-Bus type system
 * first, which the constructor arranges.
 */
#include "app/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QImage>
#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcTray, "halvio.platform.tray", QtWarningMsg)

// Marshalling of the records.
QDBusArgument &operator<<(QDBusArgument &arg, const SniImage &image)
{
    // Field order is the wire order; each writer and its reader below must list the fields
    // identically.
    arg.beginStructure();
    arg << image.width << image.height << image.argb;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniImage &image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.argb;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.icon << tip.title << tip.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg << layout.id << layout.properties;
    // The element type is given explicitly so an empty children array still carries a
    // variant-array signature.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QDBusVariant &child : layout.children)
        arg << child;
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    // Cleared first, so decoding into a reused layout does not append to old children.
    layout.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        layout.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &keys)
{
    arg.beginStructure();
    arg << keys.id << keys.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &keys)
{
    arg.beginStructure();
    arg >> keys.id >> keys.names;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerTrayDBusTypes()
{
    // The function-local static runs the registrations once, however many items are built.
    static const bool done = [] {
        qDBusRegisterMetaType<SniImage>();
        qDBusRegisterMetaType<SniImageList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // The shortcut property is a list of string lists, which also needs a registered type to
        // be sent.
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

// Converts the icon to raw pixmaps: for each size it can render, 4 bytes per pixel, e.g. 16x16
// gives 1024 bytes. Sizes that give a null image are skipped.
SniImageList toPixmaps(const QIcon &icon)
{
    SniImageList list;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniImage entry{image.width(), image.height(), {}};
        entry.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(entry.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(entry);
    }
    return list;
}

// A shortcut in the menu protocol's form: modifier names, then the key.
QList<QStringList> shortcutParts(const QKeySequence &sequence)
{
    QList<QStringList> result;
    // Each key of a multi-key sequence becomes its own list, e.g. Ctrl+Comma gives [["Control",
    // "comma"]] and Ctrl+Q gives [["Control", "q"]].
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[static_cast<uint>(i)];
        QStringList parts;
        const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        if (mods & Qt::ControlModifier)
            parts << QStringLiteral("Control");
        if (mods & Qt::AltModifier)
            parts << QStringLiteral("Alt");
        if (mods & Qt::ShiftModifier)
            parts << QStringLiteral("Shift");
        if (mods & Qt::MetaModifier)
            parts << QStringLiteral("Super");
        const Qt::Key key = combination.key();
        // Comma is spelled out because the portable text form would give the bare "," character.
        if (key == Qt::Key_Comma)
            parts << QStringLiteral("comma");
        else
            parts << QKeySequence(key).toString(QKeySequence::PortableText).toLower();
        result << parts;
    }
    return result;
}

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(SniImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniImageList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniImageList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // Every property except the title and pixmaps is a constant, and those two are read from the
    // item on each request. Only Activate does anything; the other input methods are accepted and
    // ignored.
    StatusNotifierItemAdaptor(QObject *object, StatusNotifierItem &item)
        : QDBusAbstractAdaptor(object)
        , m_item(item)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("halvio"); }
    QString title() const { return m_item.title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    SniImageList iconPixmap() const { return m_item.iconPixmaps(); }
    SniImageList noPixmap() const { return {}; }
    // Only the title is filled in; the tooltip's icon name, pixmaps and body text are empty.
    SniToolTip toolTip() const { return {QString(), {}, m_item.title(), QString()}; }
    // True tells hosts that the item offers its menu rather than its own click action.
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath)); }

public Q_SLOTS:
    void ContextMenu(int, int) { }
    void Activate(int, int) { m_item.activate(); }
    void SecondaryActivate(int, int) { }
    void Scroll(int, const QString &) { }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem &m_item;
};

class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The menu is flat: root id 0 with entries as ids 1 to n, so a layout request for any other
    // parent returns just that entry, without children.
    DBusMenuAdaptor(QObject *object, StatusNotifierItem &item)
        : QDBusAbstractAdaptor(object)
        , m_item(item)
    {
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuLayout &layout)
    {
        // The tree has one level, so the requested depth changes nothing. The revision returned is
        // 1 every time.
        Q_UNUSED(recursionDepth)
        DBusMenuLayout whole = m_item.layout();
        if (parentId == 0) {
            layout = filtered(whole, propertyNames);
        } else {
            // For an unknown id entryProperties is empty, so the reply holds that id alone.
            layout = {parentId, select(m_item.entryProperties(parentId), propertyNames), {}};
        }
        return 1;
    }
    DBusMenuItemList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        DBusMenuItemList items;
        for (int id : ids) {
            const QVariantMap properties = m_item.entryProperties(id);
            // Ids without properties, those out of range, are left out of the reply.
            if (!properties.isEmpty() || id == 0)
                items.append({id, select(properties, propertyNames)});
        }
        return items;
    }
    QDBusVariant GetProperty(int id, const QString &name) { return QDBusVariant(m_item.entryProperties(id).value(name)); }
    void Event(int id, const QString &eventId, const QDBusVariant &, uint) { handle(id, eventId); }
    QList<int> EventGroup(const DBusMenuEventList &events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent &event : events) {
            // Out-of-range ids are returned as errors. Separators do have properties, so their
            // events go through, and trigger then refuses them.
            if (m_item.entryProperties(event.id).isEmpty())
                unknown.append(event.id);
            else
                handle(event.id, event.eventId);
        }
        return unknown;
    }
    // False: nothing has to be refreshed before the menu opens.
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int> &, QList<int> &idErrors)
    {
        idErrors.clear();
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemList &updated, const DBusMenuItemKeysList &removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // An empty name list means all properties; otherwise only requested names that exist are kept.
    static QVariantMap select(const QVariantMap &properties, const QStringList &names)
    {
        if (names.isEmpty())
            return properties;
        QVariantMap chosen;
        for (const QString &name : names) {
            if (properties.contains(name))
                chosen.insert(name, properties.value(name));
        }
        return chosen;
    }
    // Children are stored as variants wrapping layouts, so each one is unwrapped, filtered and
    // wrapped again.
    static DBusMenuLayout filtered(DBusMenuLayout layout, const QStringList &names)
    {
        layout.properties = select(layout.properties, names);
        for (QDBusVariant &child : layout.children) {
            DBusMenuLayout entry = qvariant_cast<DBusMenuLayout>(child.variant());
            entry.properties = select(entry.properties, names);
            child = QDBusVariant(QVariant::fromValue(entry));
        }
        return layout;
    }
    void handle(int id, const QString &eventId)
    {
        // Only clicked events act; every other event id is ignored.
        if (eventId != u"clicked")
            return;
        // After the reply: an action may end the process.
        QTimer::singleShot(0, &m_item, [item = &m_item, id] { item->trigger(id); });
    }

    StatusNotifierItem &m_item;
};
} // namespace

// The service name embeds the process id, so two processes never ask for the same name. The
// pixmaps are converted once, here.
StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, const QString &title, const QIcon &icon,
                                       QList<TrayMenuEntry> entries, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()))
    , m_title(title)
    , m_pixmaps(toPixmaps(icon))
    , m_entries(std::move(entries))
    , m_itemObject(new QObject(this))
    , m_menuObject(new QObject(this))
{
    registerTrayDBusTypes();
    // The adaptors attach to the two plain child objects, which are what gets registered, so the
    // two interfaces sit at separate paths; Qt deletes each adaptor with its object.
    new StatusNotifierItemAdaptor(m_itemObject, *this);
    new DBusMenuAdaptor(m_menuObject, *this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Only a published item has paths and a name on the bus to remove.
    if (!m_published)
        return;
    m_connection.unregisterObject(QString::fromLatin1(itemPath));
    m_connection.unregisterObject(QString::fromLatin1(menuPath));
    m_connection.unregisterService(m_service);
}

bool StatusNotifierItem::publish()
{
    if (!m_published) {
        // If either path or the name fails, both paths are unregistered and m_published stays
        // false, so a later publish tries everything again.
        if (!m_connection.registerObject(QString::fromLatin1(itemPath), m_itemObject, QDBusConnection::ExportAdaptors)
            || !m_connection.registerObject(QString::fromLatin1(menuPath), m_menuObject, QDBusConnection::ExportAdaptors)
            || !m_connection.registerService(m_service)) {
            qCWarning(lcTray) << "cannot serve the tray item:" << m_connection.lastError().message();
            m_connection.unregisterObject(QString::fromLatin1(itemPath));
            m_connection.unregisterObject(QString::fromLatin1(menuPath));
            return false;
        }
        m_published = true;
    }
    // The watcher is told on every call, even when the item was already published.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QStringLiteral("/StatusNotifierWatcher"),
                                                       QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // The call is not awaited: with no watcher running, the announcement is simply lost, and the
    // 5000 ms timeout only bounds the pending reply.
    m_connection.asyncCall(call, 5000);
}

DBusMenuLayout StatusNotifierItem::layout() const
{
    // Ids are one-based positions in m_entries, leaving 0 for the root; e.g. with 8 entries the
    // children are ids 1 to 8.
    DBusMenuLayout root{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
    for (int id = 1; id <= m_entries.size(); ++id)
        root.children.append(QDBusVariant(QVariant::fromValue(DBusMenuLayout{id, entryProperties(id), {}})));
    return root;
}

QVariantMap StatusNotifierItem::entryProperties(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    if (id < 1 || id > m_entries.size())
        return {};
    const TrayMenuEntry &entry = m_entries.at(id - 1);
    if (entry.isSeparator())
        return {{QStringLiteral("type"), QStringLiteral("separator")}};
    // Every entry is enabled and visible. Escaping example: "A_B" is sent as "A__B".
    QVariantMap properties{
        // A single underscore marks a mnemonic; ours are literal.
        {QStringLiteral("label"), QString(entry.label).replace(u'_', QStringLiteral("__"))},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("visible"), true},
    };
    // The shortcut is added only when one is set, in the nested-list form from shortcutParts.
    if (!entry.shortcut.isEmpty())
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcutParts(entry.shortcut)));
    return properties;
}

bool StatusNotifierItem::trigger(int id)
{
    // False for the root, out-of-range ids and separators; an entry without an action still counts
    // as handled.
    if (id < 1 || id > m_entries.size() || m_entries.at(id - 1).isSeparator())
        return false;
    if (const auto &action = m_entries.at(id - 1).action)
        action();
    return true;
}

void StatusNotifierItem::activate()
{
    // Emitted when the host calls Activate on the item.
    Q_EMIT activated();
}

#include "StatusNotifierItem.moc"
