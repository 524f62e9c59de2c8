/*
 * Paints a QML ring item. Each setter stores the new value, repaints and emits its signal only
 * when the value really changes.
 */
#include "power/RingArc.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

RingArc::RingArc(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RingArc::setFraction(qreal fraction)
{
    // The value is clamped before the comparison, so setting 1.5 while the fraction is 1 changes
    // nothing and emits no signal.
    fraction = std::clamp<qreal>(fraction, 0, 1);
    if (qFuzzyCompare(m_fraction, fraction))
        return;
    m_fraction = fraction;
    update();
    Q_EMIT fractionChanged();
}

void RingArc::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void RingArc::setLineWidth(qreal lineWidth)
{
    if (qFuzzyCompare(m_lineWidth, lineWidth))
        return;
    m_lineWidth = lineWidth;
    update();
    Q_EMIT lineWidthChanged();
}

void RingArc::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void RingArc::paint(QPainter *painter)
{
    if (m_fraction <= 0 || m_color.alpha() == 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QPointF centre(width() / 2, height() / 2);
    // The stroke is centred on this circle, so it reaches lineWidth / 2 beyond radius.
    const QRectF circle(centre.x() - m_radius, centre.y() - m_radius, 2 * m_radius, 2 * m_radius);
    // A whole ring is drawn as an ellipse. Anything less is an arc that starts at twelve o'clock
    // (90 × 16) with a negative span that runs clockwise, e.g. fraction 0.25 gives −1440, a
    // quarter turn.
    if (m_fraction >= 1) {
        painter->drawEllipse(circle);
        return;
    }
    // Qt's angles are in sixteenths of a degree, counter-clockwise from three o'clock.
    painter->drawArc(circle, 90 * 16, -int(m_fraction * 360 * 16));
}
