#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The notch silhouette: flares at the top that blend into the top edge of
// the screen, straight sides, and rounded bottom corners. Drawn as a fill,
// with an optional soft shadow below it.
class NotchShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal topRadius READ topRadius WRITE setTopRadius NOTIFY topRadiusChanged)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY bottomRadiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Opacity of the shadow; 0 draws none. The shadow spills into `shadowMargin`
    // around the silhouette, which is drawn inset by that margin.
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity WRITE setShadowOpacity NOTIFY shadowOpacityChanged)
    Q_PROPERTY(qreal shadowMargin READ shadowMargin WRITE setShadowMargin NOTIFY shadowMarginChanged)

public:
    explicit NotchShape(QQuickItem *parent = nullptr);

    // The outline in rect: the bottom radius is clamped to half the height
    // left below the flares and half the width between them.
    static QPainterPath outline(const QRectF &rect, qreal topRadius, qreal bottomRadius);
    static qreal clampedBottomRadius(const QRectF &rect, qreal topRadius, qreal bottomRadius);

    qreal topRadius() const { return m_topRadius; }
    qreal bottomRadius() const { return m_bottomRadius; }
    QColor color() const { return m_color; }
    qreal shadowOpacity() const { return m_shadowOpacity; }
    qreal shadowMargin() const { return m_shadowMargin; }
    void setTopRadius(qreal value);
    void setBottomRadius(qreal value);
    void setColor(const QColor &value);
    void setShadowOpacity(qreal value);
    void setShadowMargin(qreal value);

    void paint(QPainter *painter) override;
    bool contains(const QPointF &point) const override;

Q_SIGNALS:
    void topRadiusChanged();
    void bottomRadiusChanged();
    void colorChanged();
    void shadowOpacityChanged();
    void shadowMarginChanged();

private:
    QRectF shapeRect() const;

    qreal m_topRadius = 6;
    qreal m_bottomRadius = 10;
    QColor m_color = Qt::black;
    qreal m_shadowOpacity = 0;
    qreal m_shadowMargin = 0;
};
