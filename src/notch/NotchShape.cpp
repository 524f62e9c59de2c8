/*
 * Paints the notch silhouette and an optional stroked shadow, and uses the same outline for hit
 * testing. The silhouette is a body hanging from the item's top edge, with its top corners flaring
 * outward into that edge. The geometry comes from outline(), fed by shapeRect() and the radius
 * properties. Each setter repaints only when its value really changes.
 */
#include "notch/NotchShape.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

NotchShape::NotchShape(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

qreal NotchShape::clampedBottomRadius(const QRectF &rect, qreal topRadius, qreal bottomRadius)
{
    // The bottom radius is limited to half the height below the flares and to half the body width,
    // and never goes below 0. Example: a 200 × 40 rect with top 10 and bottom 20 gives min(20, 15,
    // 90) = 15.
    return std::max<qreal>(0, std::min({bottomRadius, (rect.height() - topRadius) / 2, (rect.width() - 2 * topRadius) / 2}));
}

QPainterPath NotchShape::outline(const QRectF &r, qreal t, qreal b)
{
    const qreal bb = clampedBottomRadius(r, t, b);
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    // The top-left flare is a quadratic curve from the top corner in and down to (left + t, top +
    // t), with its control point on the top edge.
    path.quadTo(r.left() + t, r.top(), r.left() + t, r.top() + t);
    path.lineTo(r.left() + t, r.bottom() - bb);
    path.quadTo(r.left() + t, r.bottom(), r.left() + t + bb, r.bottom());
    path.lineTo(r.right() - t - bb, r.bottom());
    path.quadTo(r.right() - t, r.bottom(), r.right() - t, r.bottom() - bb);
    path.lineTo(r.right() - t, r.top() + t);
    path.quadTo(r.right() - t, r.top(), r.right(), r.top());
    path.closeSubpath();
    return path;
}

QRectF NotchShape::shapeRect() const
{
    // The silhouette hangs from the item's top edge; the margin is only
    // room for the shadow at the sides and below.
    return QRectF(m_shadowMargin, 0, width() - 2 * m_shadowMargin, height() - m_shadowMargin);
}

void NotchShape::paint(QPainter *painter)
{
    const QRectF rect = shapeRect();
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline(rect, m_topRadius, m_bottomRadius);
    if (m_shadowOpacity > 0 && m_shadowMargin > 0) {
        // A soft shadow from widening translucent strokes, offset downward:
        // cheap on the software renderer, unlike a real blur.
        constexpr int steps = 6;
        // Cast by the body between the flares, continued above the item so
        // the flares themselves throw none sideways.
        const qreal t = m_topRadius;
        const qreal bb = clampedBottomRadius(rect, t, m_bottomRadius);
        QPainterPath body;
        body.addRoundedRect(QRectF(rect.left() + t, rect.top() - 2 * m_shadowMargin, rect.width() - 2 * t,
                                   rect.height() + 2 * m_shadowMargin),
                            bb, bb);
        painter->save();
        // The shadow is shifted down by half the margin, at most 8: a margin of 12 gives 6.
        painter->translate(0, std::min<qreal>(8, m_shadowMargin / 2));
        // The widest stroke comes first. Each pass adds an alpha of 0.12 × opacity, so overlapping
        // strokes grow darker nearer the body. A margin of 12 gives widths 12, 10, 8, 6, 4 and 2.
        for (int i = steps; i >= 1; --i) {
            QColor c(0, 0, 0);
            c.setAlphaF(static_cast<float>(m_shadowOpacity * 0.12));
            painter->setPen(QPen(c, m_shadowMargin * i / steps, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(body);
        }
        painter->restore();
    }
    // The body is filled after the shadow so it covers the inner half of the strokes.
    painter->fillPath(path, m_color);
}

bool NotchShape::contains(const QPointF &point) const
{
    // Hit tests accept only points inside the drawn silhouette, so the flares' outer corners and
    // the shadow margin take no input.
    return outline(shapeRect(), m_topRadius, m_bottomRadius).contains(point);
}

// Each generated setter ignores a value that compares exactly equal. Otherwise it stores the
// value, emits the change signal and schedules a repaint.
#define NOTCH_SHAPE_SETTER(Name, name, Type)                                                                           \
    void NotchShape::set##Name(Type value)                                                                             \
    {                                                                                                                  \
        if (m_##name == value)                                                                                         \
            return;                                                                                                    \
        m_##name = value;                                                                                              \
        Q_EMIT name##Changed();                                                                                        \
        update();                                                                                                      \
    }

NOTCH_SHAPE_SETTER(TopRadius, topRadius, qreal)
NOTCH_SHAPE_SETTER(BottomRadius, bottomRadius, qreal)
NOTCH_SHAPE_SETTER(Color, color, const QColor &)
NOTCH_SHAPE_SETTER(ShadowOpacity, shadowOpacity, qreal)
NOTCH_SHAPE_SETTER(ShadowMargin, shadowMargin, qreal)

#undef NOTCH_SHAPE_SETTER
