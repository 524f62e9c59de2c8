#pragma once

#include <QPointF>
#include <QRect>

#include <memory>

class QWindow;

// What the notch panel needs from the window system beyond Qt: where it
// takes pointer input, the global pointer buttons, and handing keyboard
// focus back. X11 has all of it; elsewhere the neutral form does nothing.
class DesktopIntegration
{
public:
    virtual ~DesktopIntegration() = default;

    // The X11 form under the xcb platform, else the neutral one.
    static std::unique_ptr<DesktopIntegration> create();

    // The window takes pointer input only inside region (window coordinates);
    // elsewhere clicks reach the windows below, while it still draws.
    virtual void setInputRegion(QWindow &window, const QRect &region) = 0;
    // The pointer's global position and whether any button is down, in
    // whatever window, from one question to the window system.
    struct Pointer {
        QPointF position;
        bool buttonPressed = false;
    };
    virtual Pointer pointer() const = 0;
    // Stops the window system waking the app each time the pointer moves
    // between the desktop and any other window; the panel's own crossings
    // still arrive.
    virtual void ignoreDesktopCrossings() = 0;
    // The window that has the keyboard focus, and giving it back later.
    virtual quintptr activeWindow() const = 0;
    virtual void activateWindow(quintptr window) = 0;
};
