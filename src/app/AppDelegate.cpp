/*
 * Brings the app up after launch and owns its top-level windows. applicationDidFinishLaunching
 * exports the control object and claims the bus name. It then points the notch model's and
 * settings actions' callbacks back at this delegate, builds the notch controller and tray menu,
 * and only then starts the model. showSettings builds the settings window on demand and throws it
 * away whenever it is hidden, so each opening after a close loads it anew.
 */
#include "app/AppDelegate.h"

#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "calendar/CalendarManager.h"
#include "hud/HUDManager.h"
#include "app/ControlService.h"
#include "app/InstanceGuard.h"
#include "app/MenuBarExtra.h"
#include "base/Clock.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "settings/Developer.h"
#include "settings/SettingsActions.h"
#include "settings/UpdateManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

Q_LOGGING_CATEGORY(lcApp, "halvio.app", QtWarningMsg)

AppDelegate::AppDelegate(const AppServices &services, QObject *parent)
    : QObject(parent)
    , m_model(std::make_unique<AppModel>(services))
{
}

// Defined here, where the owned types are complete, so the unique_ptr members can be destroyed.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // The control object goes up before the name, so whoever sees the name
    // can call it at once.
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_control = std::make_unique<ControlService>(*this);
    if (bus.isConnected()) {
        if (!bus.registerObject(ControlService::objectPath(), m_control.get(), QDBusConnection::ExportAllSlots))
            qCWarning(lcApp) << "cannot serve the control interface:" << bus.lastError().message();
        m_instanceGuard = std::make_unique<InstanceGuard>(bus, ControlService::serviceName());
        if (!m_instanceGuard->claim())
            qCWarning(lcApp) << "could not take the bus name; the command line will not reach this instance";
        // The InstanceGuard's replaced signal quits this instance.
        connect(m_instanceGuard.get(), &InstanceGuard::replaced, this, &AppDelegate::quit);
    } else {
        qCWarning(lcApp) << "no session bus; running without the control interface";
    }

    // The model's callbacks check this guarded pointer, so they do nothing once the delegate is
    // gone.
    QPointer<AppDelegate> self(this);
    m_model->notch()->openSettings = [self] {
        if (self)
            self->showSettings();
    };

    m_model->settingsActions()->onQuit = [self] {
        if (self)
            self->quit();
    };

    m_notchController = std::make_unique<NotchWindowController>(*m_model, m_model->services().scheduler);

    MenuBarExtra::Actions actions;
    actions.showSettings = [this] { showSettings(); };
    actions.checkForUpdates = [this] {
        m_model->updates()->checkForUpdates();
    };
    // About has no window of its own; it opens settings.
    actions.showAbout = [this] { showSettings(); };
    actions.openAppsPage = [] { QDesktopServices::openUrl(Developer::appsPage()); };
    actions.contactDeveloper = [] { QDesktopServices::openUrl(Developer::mailURL()); };
    actions.quit = [this] { quit(); };
    m_menuBarExtra = std::make_unique<MenuBarExtra>(std::move(actions));
    m_menuBarExtra->show();

    // Started only after the notch controller and tray menu exist.
    m_model->start();

    // Start-up builds and drops a lot (QML compilation, first layouts); hand
    // the freed heap back to the system once things have settled.
    QTimer::singleShot(3000, this, [] { malloc_trim(0); });
}

void AppDelegate::showSettings()
{
    m_model->notch()->close();
    if (!m_settingsWindow) {
        // Built on first use and again after each close.
        m_settingsWindow = std::make_unique<QQuickView>();
        m_settingsWindow->setTitle(tr("Halvio Settings"));
        m_settingsWindow->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
        // Qt Quick Controls load with the first settings window, not before.
        m_settingsWindow->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppModel &model = *m_model;
        // Set before setSource, so the root object is created with these model objects already in
        // place.
        m_settingsWindow->setInitialProperties({
            {QStringLiteral("settings"), QVariant::fromValue(model.settings())},
            {QStringLiteral("calendar"), QVariant::fromValue(model.calendar())},
            {QStringLiteral("hud"), QVariant::fromValue(model.hud())},
            {QStringLiteral("alerts"), QVariant::fromValue(model.alerts())},
            {QStringLiteral("agents"), QVariant::fromValue(model.agents())},
            {QStringLiteral("updates"), QVariant::fromValue(model.updates())},
            {QStringLiteral("actions"), QVariant::fromValue(model.settingsActions())},
        });
        m_settingsWindow->setResizeMode(QQuickView::SizeRootObjectToView);
        // Released when closed: its engine and controls cost the idle app
        // about 16 MB. What it edits lives in the model, so nothing is lost.
        connect(m_settingsWindow.get(), &QWindow::visibleChanged, this, [this](bool visible) {
            // Ignores showing, and a second hide after the window has already been released.
            if (visible || !m_settingsWindow)
                return;
            QQuickView *closed = m_settingsWindow.release();
            connect(closed, &QObject::destroyed, this, [] { malloc_trim(0); });
            closed->deleteLater();
        });
        m_settingsWindow->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Halvio/settings/SettingsView.qml")));
        const QSize size(520, 680);
        // Equal minimum and maximum sizes fix the window at 520 by 680.
        m_settingsWindow->setMinimumSize(size);
        m_settingsWindow->setMaximumSize(size);
        m_settingsWindow->resize(size);
        m_settingsWindow->setColor(QGuiApplication::palette().window().color());
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centers the window on the primary screen's free area: with that area's center at
            // (960, 540), the window goes to (700, 200).
            m_settingsWindow->setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    // The hooks and the login item may have changed behind our back.
    m_model->settingsActions()->refresh();
    // Shown, raised and activated each time, so an open window hidden behind others comes forward.
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->requestActivate();
}

void AppDelegate::quit()
{
    // Ends the event loop. The tray's quit, the settings actions' onQuit and the InstanceGuard's
    // replaced signal all land here.
    QCoreApplication::quit();
}
