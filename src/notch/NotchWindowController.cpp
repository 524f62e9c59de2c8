/*
 * Builds the notch panel, loads its QML root with the model's managers as initial properties, and
 * keeps the panel placed on the right screen. Pointer positions come from the panel's signals,
 * from a repeating poll and from direct queries through DesktopIntegration, and each one goes
 * through updateAt into the view model's handleMouse. The poll runs only while the card is open,
 * hovered, drop-targeted, under a file drag or under the pointer. Whenever the hit rectangle or
 * drop state changes, the panel's input region is recomputed so only the notch area takes pointer
 * input.
 */
#include "notch/NotchWindowController.h"

#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "app/AppModel.h"
#include "app/AppSettings.h"
#include "calendar/CalendarManager.h"
#include "dev/DevServerScanner.h"
#include "dev/XcodeBuildMonitor.h"
#include "hud/HUDManager.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "notch/DesktopIntegration.h"
#include "notch/NotchPanel.h"
#include "notch/NotchViewModel.h"
#include "notch/Symbols.h"
#include "power/BatteryManager.h"
#include "power/KeepAwakeManager.h"
#include "reflect/ReflectStore.h"
#include "shelf/FileIconProvider.h"
#include "shelf/ShelfManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QScreen>

// Generated with the QML module: registers its C++ types.
void qml_register_types_Halvio();

Q_LOGGING_CATEGORY(lcNotchWindow, "halvio.notch", QtWarningMsg)

namespace {
void registerTypesOnce()
{
    // The static flag keeps a second controller from registering the QML types again.
    static bool done = false;
    if (!done) {
        qml_register_types_Halvio();
        done = true;
    }
}
} // namespace

NotchWindowController::NotchWindowController(AppModel &model, Scheduler &scheduler, QObject *parent,
                                             std::unique_ptr<DesktopIntegration> desktop)
    : QObject(parent)
    , m_model(model)
    , m_notch(*model.notch())
    , m_desktop(desktop ? std::move(desktop) : DesktopIntegration::create())
    , m_panel(std::make_unique<NotchPanel>())
    , m_scheduler(scheduler)
{
    registerTypesOnce();
    Symbols::loadFonts();
    // The views' module lives in the binary's resources; Qt 6.4 does not
    // look there by itself.
    m_panel->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_panel->engine()->addImageProvider(QStringLiteral("fileicon"), new FileIconProvider);
    m_panel->setInitialProperties({
        {QStringLiteral("notch"), QVariant::fromValue(model.notch())},
        {QStringLiteral("panel"), QVariant::fromValue(m_panel.get())},
        {QStringLiteral("settings"), QVariant::fromValue(model.settings())},
        {QStringLiteral("music"), QVariant::fromValue(model.music())},
        {QStringLiteral("lyrics"), QVariant::fromValue(model.lyrics())},
        {QStringLiteral("battery"), QVariant::fromValue(model.battery())},
        {QStringLiteral("calendar"), QVariant::fromValue(model.calendar())},
        {QStringLiteral("shelf"), QVariant::fromValue(model.shelf())},
        {QStringLiteral("hud"), QVariant::fromValue(model.hud())},
        {QStringLiteral("alerts"), QVariant::fromValue(model.alerts())},
        {QStringLiteral("reflect"), QVariant::fromValue(model.reflect())},
        {QStringLiteral("agents"), QVariant::fromValue(model.agents())},
        {QStringLiteral("xcode"), QVariant::fromValue(model.xcode())},
        {QStringLiteral("keepAwake"), QVariant::fromValue(model.keepAwake())},
        {QStringLiteral("devServers"), QVariant::fromValue(model.devServers())},
    });
    // Measured before the views load, so they start at the right size
    // instead of animating to it.
    place();
    // The view model must already be configured by place() when the root view loads.
    m_panel->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Halvio/notch/NotchRootView.qml")));
    for (const QQmlError &error : m_panel->errors())
        qCWarning(lcNotchWindow) << error.toString();

    // Keyboard focus goes back to where it was when the card closes.
    m_notch.didClose = [this] {
        // Focus is handed back only if the panel still holds it, to the window recorded at the
        // last press.
        if (m_panel->isActive()) {
            m_panel->resignFocus();
            m_desktop->activateWindow(m_focusBeforeOpen);
        }
    };
    connect(m_panel.get(), &NotchPanel::pressed, this, [this] {
        // Recorded before the panel becomes active, so the press that activates the panel does not
        // overwrite the earlier window.
        if (!m_panel->isActive())
            m_focusBeforeOpen = m_desktop->activeWindow();
    });
    // Focus moving to another window while the pointer is off the card is a
    // click elsewhere: close at once.
    connect(m_panel.get(), &QWindow::activeChanged, this, [this] {
        // Losing activation while the pointer is on the card, or while text is being edited,
        // leaves it open.
        if (!m_panel->isActive() && m_notch.status() == NotchViewModel::Status::open
            && !m_notch.hitRect().contains(QPointF(QCursor::pos())) && !m_notch.isEditingText())
            m_notch.close();
    });
    connect(m_panel.get(), &NotchPanel::pointerActivity, this, &NotchWindowController::updatePointer);
    connect(m_panel.get(), &NotchPanel::fileDragActiveChanged, this, [this] {
        updateInputRegion();
        updatePointer();
    });
    // A closed notch that grows or shrinks under a resting pointer gets no
    // crossing event: look once where the pointer is. (While open the poll
    // runs anyway, and whoever opened the card may still be setting it up.)
    connect(&m_notch, &NotchViewModel::hitRectChanged, this, [this] {
        updateInputRegion();
        if (m_notch.status() == NotchViewModel::Status::closed)
            updatePointer();
    });
    connect(&m_notch, &NotchViewModel::isDropTargetedChanged, this, [this] {
        updateInputRegion();
        updatePolling();
    });
    connect(&m_notch, &NotchViewModel::statusChanged, this, &NotchWindowController::updatePolling);
    connect(&m_notch, &NotchViewModel::isHoveringChanged, this, &NotchWindowController::updatePolling);

    auto *app = qGuiApp;
    // Screen changes all re-place the panel, since the notch screen or its geometry may have
    // moved.
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { place(); });
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        place();
        // A newly added screen gets the same crossing setup as the initial one.
        m_desktop->ignoreDesktopCrossings();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { place(); });
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);

    m_panel->show();
    updateInputRegion();
    m_desktop->ignoreDesktopCrossings();
    // Reads the pointer once so a pointer already resting on the notch at start-up is seen.
    updatePointer();
}

NotchWindowController::~NotchWindowController()
{
    // The view model keeps the callback and the lambda captures this, so it is cleared before the
    // controller goes away.
    m_notch.didClose = nullptr;
}

std::optional<qsizetype> NotchWindowController::chooseScreen(const QList<ScreenInfo> &screens, qsizetype primary)
{
    // The first screen with a positive top inset wins over the primary; e.g. an external screen
    // with inset 0 at index 0 and a built-in screen with inset 32 at index 1 gives 1 even if the
    // primary is 0.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens.at(i).topSafeAreaInset > 0)
            return i;
    }
    // A primary index of -1 (not found by indexOf) or out of range gives no screen.
    if (primary >= 0 && primary < screens.size())
        return primary;
    return std::nullopt;
}

QScreen *NotchWindowController::notchScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<ScreenInfo> infos;
    for (QScreen *screen : screens)
        infos.append(describe(*screen));
    const auto chosen = chooseScreen(infos, screens.indexOf(QGuiApplication::primaryScreen()));
    return chosen ? screens.at(*chosen) : nullptr;
}

ScreenInfo NotchWindowController::describe(const QScreen &screen)
{
    ScreenInfo info;
    // Only the frame and available frame are filled here.
    info.frame = QRectF(screen.geometry());
    info.availableFrame = QRectF(screen.availableGeometry());
    return info;
}

QRect NotchWindowController::panelFrame(const QRectF &screenFrame)
{
    // Horizontally centred on the screen, rounded to whole pixels, and hung from the screen's top
    // edge.
    const int x = static_cast<int>(std::lround(screenFrame.center().x() - NotchPanel::panelWidth / 2.0));
    return QRect(x, static_cast<int>(std::lround(screenFrame.top())), NotchPanel::panelWidth, NotchPanel::panelHeight);
}

void NotchWindowController::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { place(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { place(); });
}

void NotchWindowController::place()
{
    QScreen *screen = notchScreen();
    // With no screen chosen, the panel keeps its last placement.
    if (!screen)
        return;
    // configure comes first because panelFrame reads the screen frame it stores.
    m_notch.configure(describe(*screen));
    m_panel->setScreen(screen);
    m_panel->setGeometry(panelFrame(m_notch.screenFrame()));
    updateInputRegion();
}

void NotchWindowController::updatePointer()
{
    const DesktopIntegration::Pointer pointer = m_desktop->pointer();
    updateAt(pointer.position, pointer.buttonPressed);
    // Called afterwards so a state change caused by this pointer update can start or stop the
    // poll.
    updatePolling();
}

void NotchWindowController::updatePolling()
{
    const bool needed = m_notch.status() == NotchViewModel::Status::open || m_pointerOnNotch || m_notch.isHovering()
                        || m_notch.isDropTargeted() || m_panel->fileDragActive();
    // Nothing to do when the poll's running state already matches what is needed; this also keeps
    // a running timer from being restarted.
    if (needed == m_pollTimer.isPending())
        return;
    if (!needed) {
        m_pollTimer.cancel();
        return;
    }
    // Nothing watched the buttons while the poll was off: a button already
    // held now is not a new press.
    m_buttonWasDown = m_desktop->pointer().buttonPressed;
    // Each tick re-reads the pointer through updatePointer, which also re-checks whether the poll
    // is still needed.
    m_pollTimer = m_scheduler.every(pollInterval, [this] {
        ++m_pollTicks;
        updatePointer();
    });
}

void NotchWindowController::updateAt(QPointF point, bool buttonDown)
{
    // A press anywhere off the open card (seen through the global button
    // state) closes it at once.
    const bool newPress = buttonDown && !m_buttonWasDown;
    m_buttonWasDown = buttonDown;
    // Updated before the early return, so updatePolling sees where the pointer is even when this
    // press closes the card.
    m_pointerOnNotch = m_notch.hitRect().contains(point);
    if (newPress && m_notch.status() == NotchViewModel::Status::open && !m_notch.hitRect().contains(point)
        && !m_notch.isEditingText() && !m_panel->fileDragActive()) {
        m_notch.close();
        return;
    }
    m_notch.handleMouse(point, m_panel->fileDragActive());
}

void NotchWindowController::updateInputRegion()
{
    const QRect panelRect = m_panel->geometry();
    QRect region;
    // During a drop or file drag the whole panel takes input, so a drop is caught anywhere on it.
    if (m_notch.isDropTargeted() || m_panel->fileDragActive())
        region = QRect(QPoint(0, 0), panelRect.size());
    else
        region = m_notch.hitRect().toAlignedRect().translated(-panelRect.topLeft()).intersected(QRect(QPoint(0, 0), panelRect.size()));
    // The desktop call is skipped when the region is unchanged.
    if (region == m_inputRegion)
        return;
    m_inputRegion = region;
    m_desktop->setInputRegion(*m_panel, region);
}
