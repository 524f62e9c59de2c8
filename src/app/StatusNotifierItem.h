#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>

// One entry of the tray menu: a labelled action with an optional shortcut,
// or a separator (empty label).
struct TrayMenuEntry {
    QString label;
    QKeySequence shortcut;
    std::function<void()> action;

    bool isSeparator() const { return label.isEmpty(); }
};

// The D-Bus records of the two tray protocols.
struct SniImage {
    int width = 0;
    int height = 0;
    QByteArray argb; // ARGB32, big-endian
};
using SniImageList = QList<SniImage>;
struct SniToolTip {
    QString iconName;
    SniImageList icon;
    QString title;
    QString text;
};
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<QDBusVariant> children;
};
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

Q_DECLARE_METATYPE(SniImage)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

class QDBusArgument;
QDBusArgument &operator<<(QDBusArgument &arg, const SniImage &image);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniImage &image);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &keys);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &keys);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &event);
// Registers the records with QtDBus; safe to call again.
void registerTrayDBusTypes();

// Halvio's tray icon as a StatusNotifierItem (the protocol of KDE, GNOME's
// AppIndicator extension, waybar and most panels), with its menu served
// over com.canonical.dbusmenu. Everything is plain D-Bus: no widgets.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr auto itemPath = "/StatusNotifierItem";
    static constexpr auto menuPath = "/MenuBar";

    StatusNotifierItem(QDBusConnection connection, const QString &title, const QIcon &icon, QList<TrayMenuEntry> entries,
                       QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // The bus name the item is served under.
    QString serviceName() const { return m_service; }
    // Serves the item and tells the watcher about it; false when the bus
    // refused the name or the objects.
    bool publish();
    // Tells the (possibly new) watcher about the served item.
    void registerWithWatcher();

    // What the menu shows: entries get ids 1, 2, ... in order.
    DBusMenuLayout layout() const;
    QVariantMap entryProperties(int id) const;
    // Runs the entry's action; false for an unknown id.
    bool trigger(int id);

    QString title() const { return m_title; }
    SniImageList iconPixmaps() const { return m_pixmaps; }
    // A left click on the icon: the menu pops up, as with a menu-bar item.
    void activate();

Q_SIGNALS:
    // The item was clicked and the host has no menu of its own to show.
    void activated();

private:
    QDBusConnection m_connection;
    QString m_service;
    QString m_title;
    SniImageList m_pixmaps;
    QList<TrayMenuEntry> m_entries;
    QObject *m_itemObject;
    QObject *m_menuObject;
    bool m_published = false;
};
