#pragma once

#include "app/StatusNotifierItem.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QProcess;
class XEmbedTrayWatch;

// Halvio's tray icon and its menu, on whichever tray the desktop hosts: a
// StatusNotifierItem where a StatusNotifierWatcher runs, otherwise an
// icon in the XEmbed tray (drawn by the small halvio-tray program, so the
// app itself never loads the widgets library). Where neither exists yet,
// nothing is shown and the first to appear is used.
class MenuBarExtra : public QObject
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> showSettings;
        std::function<void()> checkForUpdates;
        std::function<void()> showAbout;
        std::function<void()> openAppsPage;
        std::function<void()> contactDeveloper;
        std::function<void()> quit;
    };
    enum class Host { none, statusNotifier, xembed };

    explicit MenuBarExtra(Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // Shows the icon on the tray there is, and follows trays coming and going.
    void show();
    Host host() const { return m_host; }
    const QList<TrayMenuEntry> &entries() const { return m_entries; }

    // The tray icon: a rounded screen outline with its top third filled.
    static QIcon icon();
    // The program that hosts the icon in an XEmbed tray.
    static QString xembedProgram();

Q_SIGNALS:
    void hostChanged();

private:
    void choose();
    void setHost(Host host);
    void startXEmbed();
    void stopXEmbed();

    QList<TrayMenuEntry> m_entries;
    Host m_host = Host::none;
    QDBusServiceWatcher *m_watcher = nullptr;
    std::unique_ptr<XEmbedTrayWatch> m_xembedWatch;
    std::unique_ptr<StatusNotifierItem> m_item;
    QProcess *m_xembed = nullptr;
    bool m_shown = false;
};
