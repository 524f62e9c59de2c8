#pragma once

#include "base/Scheduler.h"
#include "notch/DesktopIntegration.h"
#include "notch/ScreenInfo.h"

#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

class AppModel;
class NotchPanel;
class NotchViewModel;
class QScreen;

// Builds the notch panel with its views, keeps it at the top centre of the
// notch's screen, follows the pointer and feeds the notch model. Outside the
// notch the panel lets clicks through to the windows below.
//
// While the notch is closed and the pointer is elsewhere nothing runs: the
// panel takes input only on the notch, so the window system's enter events
// say when the pointer arrives. The 0.15 s poll of the pointer and the
// global buttons runs only while it is needed: the card is open, the pointer
// rests on the notch, or a drag is over it.
class NotchWindowController : public QObject
{
    Q_OBJECT

public:
    static constexpr double pollInterval = 0.15;

    // desktop: the window-system seam; by default the one of the running platform.
    NotchWindowController(AppModel &model, Scheduler &scheduler, QObject *parent = nullptr,
                          std::unique_ptr<DesktopIntegration> desktop = nullptr);
    ~NotchWindowController() override;

    NotchPanel *panel() const { return m_panel.get(); }

    // Whether the pointer poll runs, and how many times it has fired.
    bool isPolling() const { return m_pollTimer.isPending(); }
    quint64 pollTicks() const { return m_pollTicks; }

    // Which of the screens the notch sits on: the first that reports a
    // camera notch (none do on Linux yet), else the primary one; none when
    // there is no screen.
    static std::optional<qsizetype> chooseScreen(const QList<ScreenInfo> &screens, qsizetype primary);
    static QScreen *notchScreen();
    static ScreenInfo describe(const QScreen &screen);
    // The panel's frame for a screen: 780 × 300, centred, top edge on top.
    static QRect panelFrame(const QRectF &screenFrame);

    // Measures the chosen screen and moves the panel there; with no screen
    // nothing changes.
    void place();
    // Feeds the model one pointer position (global coordinates) with the
    // global button state; a new press off the open card closes it.
    void updateAt(QPointF point, bool buttonDown);
    // The same at the pointer's current place.
    void updatePointer();

private:
    void watch(QScreen *screen);
    void updateInputRegion();
    // Starts or stops the poll for what the notch is doing now.
    void updatePolling();

    AppModel &m_model;
    NotchViewModel &m_notch;
    std::unique_ptr<DesktopIntegration> m_desktop;
    std::unique_ptr<NotchPanel> m_panel;
    Scheduler &m_scheduler;
    TaskHandle m_pollTimer;
    quint64 m_pollTicks = 0;
    bool m_pointerOnNotch = false;
    QRect m_inputRegion{0, 0, -1, -1};
    quintptr m_focusBeforeOpen = 0;
    bool m_buttonWasDown = false;
};
