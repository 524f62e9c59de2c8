#include "notch/NotchPanel.h"

#include <QMouseEvent>

NotchPanel::NotchPanel(QWindow *parent)
    : QQuickView(parent)
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus
             | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setTitle(QStringLiteral("Halvio"));
    resize(panelWidth, panelHeight);
}

void NotchPanel::setFileDragActive(bool value)
{
    if (m_fileDragActive == value)
        return;
    m_fileDragActive = value;
    Q_EMIT fileDragActiveChanged();
}

void NotchPanel::resignFocus()
{
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
}

bool NotchPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        Q_EMIT pressed();
        // A click makes the panel a focus target, so text fields can type.
        if (flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            setFlag(Qt::WindowDoesNotAcceptFocus, false);
            requestActivate();
        }
        Q_EMIT pointerActivity();
        break;
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonRelease:
    // Another program's drag holds the pointer: the drop protocol's
    // messages are the only sign of it crossing the notch.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
        Q_EMIT pointerActivity();
        break;
    default:
        break;
    }
    return QQuickView::event(event);
}
