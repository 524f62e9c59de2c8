/*
 * Paints the dashed rounded outline, and asks for a repaint whenever the color or the radius
 * actually changes.
 */
#include "shelf/DashedBorder.h"

#include <QPainter>

DashedBorder::DashedBorder(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashedBorder::setColor(const QColor &color)
{
    // Returning on an equal value sends no signal and causes no repaint, which stops binding
    // loops.
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void DashedBorder::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void DashedBorder::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, lineWidth);
    // Dash lengths are in units of the line width.
    pen.setDashPattern({dashOn / lineWidth, dashOff / lineWidth});
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The stroke is centred on the path, so insetting by half the width keeps it inside the item:
    // a 100-wide item draws from 0.75 to 99.25.
    const qreal inset = lineWidth / 2;
    painter->drawRoundedRect(QRectF(inset, inset, width() - lineWidth, height() - lineWidth), m_radius, m_radius);
}
