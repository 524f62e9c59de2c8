#include "notch/NotchWindowController.h"

#include "notch/NotchViewModel.h"

#include <QGuiApplication>
#include <QScreen>

NotchWindowController::NotchWindowController(NotchViewModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    auto *app = qGuiApp;
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { place(); });
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        place();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this] { place(); });
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    place();
}

QScreen *NotchWindowController::notchScreen()
{
    return QGuiApplication::primaryScreen();
}

ScreenInfo NotchWindowController::describe(const QScreen &screen)
{
    ScreenInfo info;
    info.frame = QRectF(screen.geometry());
    info.availableFrame = QRectF(screen.availableGeometry());
    return info;
}

void NotchWindowController::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { place(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { place(); });
}

void NotchWindowController::place()
{
    if (QScreen *screen = notchScreen())
        m_model.configure(describe(*screen));
}
