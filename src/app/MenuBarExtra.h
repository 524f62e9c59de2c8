#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;

// Halvio's tray icon and its menu.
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

    explicit MenuBarExtra(Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void show();
    QMenu *menu() const;

private:
    Actions m_actions;
    QMenu *m_menu;
    QSystemTrayIcon *m_icon;
};
