#pragma once

#include "notch/ScreenInfo.h"

#include <QObject>

#include <optional>

class NotchViewModel;
class QScreen;

// Places the notch on the screen it belongs to and keeps the model's
// measurements in step with screen changes. The panel window itself is not
// built yet; for now the controller only measures.
class NotchWindowController : public QObject
{
    Q_OBJECT

public:
    explicit NotchWindowController(NotchViewModel &model, QObject *parent = nullptr);

    // The screen the notch sits on: the primary screen (no notch can be
    // detected on Linux). Null when there is no screen.
    static QScreen *notchScreen();
    static ScreenInfo describe(const QScreen &screen);

    // Measures the chosen screen again; with no screen the model is left alone.
    void place();

private:
    void watch(QScreen *screen);

    NotchViewModel &m_model;
};
