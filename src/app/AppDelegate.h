#pragma once

#include <QObject>

#include <memory>

class AppModel;
struct AppServices;
class Clock;
class ControlService;
class Defaults;
class Feedback;
class InstanceGuard;
class MenuBarExtra;
class NotchWindowController;
class QQuickView;
class Scheduler;

// Owns the model, the notch window controller, the tray menu and the
// settings window, and brings them up when the app has launched.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(const AppServices &services, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppModel &model() const { return *m_model; }
    NotchWindowController *notchController() const { return m_notchController.get(); }
    QQuickView *settingsWindow() const { return m_settingsWindow.get(); }
    MenuBarExtra *menuBarExtra() const { return m_menuBarExtra.get(); }

    // Takes over from an older instance, serves the control interface,
    // shows the notch and the tray menu, and starts the model.
    void applicationDidFinishLaunching();
    // Closes the card and brings the one settings window to the front.
    void showSettings();
    void quit();

private:
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<NotchWindowController> m_notchController;
    std::unique_ptr<QQuickView> m_settingsWindow;
    std::unique_ptr<ControlService> m_control;
    std::unique_ptr<InstanceGuard> m_instanceGuard;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
};
