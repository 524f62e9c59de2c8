#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// A spring as an animation: how long it runs and the curve it follows.
struct Spring {
    Q_GADGET
    Q_PROPERTY(int duration MEMBER duration)
    Q_PROPERTY(QEasingCurve easing MEMBER easing)
public:
    int duration = 0;
    QEasingCurve easing;
};

// The named springs of the notch views, in one place. A spring of response r
// and damping fraction z is the damped oscillator with natural frequency
// 2π/r and damping ratio z, played as an easing curve over the time it takes
// to settle.
class Motion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Spring notchOpen READ notchOpen CONSTANT)
    Q_PROPERTY(Spring notchClose READ notchClose CONSTANT)
    Q_PROPERTY(Spring notchPeek READ notchPeek CONSTANT)
    Q_PROPERTY(Spring notchActivity READ notchActivity CONSTANT)
    Q_PROPERTY(Spring closedContent READ closedContent CONSTANT)
    Q_PROPERTY(Spring openContentIn READ openContentIn CONSTANT)
    Q_PROPERTY(Spring tabContent READ tabContent CONSTANT)
    Q_PROPERTY(Spring tabSelect READ tabSelect CONSTANT)
    Q_PROPERTY(Spring hover READ hover CONSTANT)
    Q_PROPERTY(Spring press READ press CONSTANT)
    Q_PROPERTY(Spring shelfItems READ shelfItems CONSTANT)
    Q_PROPERTY(Spring dropTarget READ dropTarget CONSTANT)
    // The views blur content in and out where the renderer can afford it;
    // the software renderer cannot, so transitions use opacity alone.
    Q_PROPERTY(bool blurTransitions READ blurTransitions CONSTANT)

public:
    using QObject::QObject;

    static Spring spring(double response, double dampingFraction);
    // Position (0 at the start, 1 at rest) of a spring released from rest.
    static double springPosition(double response, double dampingFraction, double seconds);

    Spring notchOpen() const { return spring(0.4, 0.88); }
    Spring notchClose() const { return spring(0.38, 1.0); }
    Spring notchPeek() const { return spring(0.3, 0.85); }
    Spring notchActivity() const { return spring(0.45, 0.82); }
    Spring closedContent() const { return spring(0.25, 1.0); }
    Spring openContentIn() const { return spring(0.2, 1.0); }
    Spring tabContent() const { return spring(0.4, 0.85); }
    Spring tabSelect() const { return spring(0.35, 0.75); }
    Spring hover() const { return spring(0.15, 1.0); }
    Spring press() const { return spring(0.25, 0.6); }
    Spring shelfItems() const { return spring(0.5, 1.0); }
    Spring dropTarget() const { return spring(0.2, 1.0); }
    bool blurTransitions() const { return false; }

    Q_INVOKABLE Spring make(double response, double dampingFraction) const { return spring(response, dampingFraction); }
};
