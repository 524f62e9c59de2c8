/*
 * Shows a frameless, always-on-top window covering one screen, painted with a still grab of that
 * screen, and lets the user pick one pixel of the grab. begin takes the grab and shows the window
 * with the keyboard and mouse grabbed. Pointer moves repaint a magnified loupe beside the pointer.
 * A left click picks the pixel under it, while another button or Escape cancels. finish releases
 * the grabs, hides the window and hands the result to the callback at most once.
 */
#include "dev/ScreenColorPicker.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {
// The loupe shows 11 by 11 grabbed pixels, each drawn 10 times larger, so it is a 110-pixel
// square; the odd count leaves one centre pixel (index 11 / 2 = 5) for the outline.
constexpr int loupePixels = 11;
constexpr int loupeScale = 10;
} // namespace

ScreenColorPicker::ScreenColorPicker(std::function<void(std::optional<QColor>)> done)
    : m_done(std::move(done))
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    setCursor(Qt::CrossCursor);
}

bool ScreenColorPicker::begin()
{
    // The screen under the pointer is grabbed, with the primary screen as the fallback; with
    // neither, begin fails and the callback is not called.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPixmap grab = screen->grabWindow(0);
    if (grab.isNull())
        return false;
    // The grab is converted once, so every later pixelColor read works on a single known format.
    m_image = grab.toImage().convertToFormat(QImage::Format_RGB32);
    setScreen(screen);
    setGeometry(screen->geometry());
    // The window takes exactly the screen's geometry, so subtracting its top-left corner gives the
    // pointer in window coordinates.
    m_pointer = QCursor::pos(screen) - screen->geometry().topLeft();
    show();
    raise();
    requestActivate();
    setKeyboardGrabEnabled(true);
    setMouseGrabEnabled(true);
    return true;
}

QColor ScreenColorPicker::colorAt(QPoint point) const
{
    // The grab can hold more pixels than the window has logical points, so points are scaled by
    // this ratio. For example, a 2880-pixel grab in a 1440-wide window gives 2, and point (100,
    // 50) reads pixel (200, 100). max(1, …) avoids dividing by zero on an unsized window, and a
    // pixel outside the image gives an invalid colour.
    const qreal ratio = m_image.width() / qreal(std::max(1, width()));
    const QPoint pixel(int(point.x() * ratio), int(point.y() * ratio));
    if (!m_image.valid(pixel))
        return {};
    return m_image.pixelColor(pixel);
}

void ScreenColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QRect(QPoint(), size()), m_image);
    // The loupe: the pixels around the pointer, enlarged, with the one that
    // would be picked outlined, beside the pointer.
    const int side = loupePixels * loupeScale;
    // The loupe sits 24 points right of and below the pointer, and flips to the other side when it
    // would leave the window; the extra 22 is the 20-high label plus its 2-point gap. For example,
    // width 1440 and pointer x 1400 give 1400 + 24 + 110 > 1440, so x becomes 1400 − 24 − 110 =
    // 1266.
    QPoint at = m_pointer + QPoint(24, 24);
    if (at.x() + side > width())
        at.rx() = m_pointer.x() - 24 - side;
    if (at.y() + side + 22 > height())
        at.ry() = m_pointer.y() - 24 - side - 22;
    const qreal ratio = m_image.width() / qreal(std::max(1, width()));
    const QPoint centre(int(m_pointer.x() * ratio), int(m_pointer.y() * ratio));
    const QRect source(centre - QPoint(loupePixels / 2, loupePixels / 2), QSize(loupePixels, loupePixels));
    // Smoothing is off, so the enlarged pixels stay hard-edged squares.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(QRect(at, QSize(side, side)), Qt::black);
    painter.drawImage(QRect(at, QSize(side, side)), m_image, source);
    painter.setPen(QPen(Qt::white, 1));
    // The centre cell starts 5 × 10 = 50 points into the loupe.
    painter.drawRect(QRect(at + QPoint(loupePixels / 2 * loupeScale, loupePixels / 2 * loupeScale), QSize(loupeScale, loupeScale)));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2));
    painter.drawRect(QRect(at, QSize(side, side)));
    const QColor color = colorAt(m_pointer);
    const QRect label(at + QPoint(0, side + 2), QSize(side, 20));
    painter.fillRect(label, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, color.isValid() ? color.name(QColor::HexRgb).toUpper() : QString());
}

void ScreenColorPicker::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position().toPoint();
    update();
}

void ScreenColorPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        finish(std::nullopt);
        return;
    }
    const QColor color = colorAt(event->position().toPoint());
    finish(color.isValid() ? std::optional<QColor>(color) : std::nullopt);
}

void ScreenColorPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        finish(std::nullopt);
}

void ScreenColorPicker::finish(std::optional<QColor> color)
{
    setKeyboardGrabEnabled(false);
    setMouseGrabEnabled(false);
    hide();
    // m_done is emptied before the call, so a later click or Escape cannot report a second result.
    if (auto done = std::exchange(m_done, nullptr))
        done(color);
}
