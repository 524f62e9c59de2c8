/*
 * Declares a QML item that outlines its bounds with a dashed rounded rectangle: the stroke width
 * and dash lengths are fixed, while the color and corner radius are properties that trigger a
 * repaint.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle drawn as a dashed line inside the item's bounds.
class DashedBorder : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    // In item pixels; paint also uses it to inset the rectangle.
    static constexpr qreal lineWidth = 1.5;
    // Dash and gap lengths in pixels; paint converts them to pen-width units.
    static constexpr qreal dashOn = 6;
    static constexpr qreal dashOff = 5;

    explicit DashedBorder(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void radiusChanged();

private:
    // Defaults: a white line and corners of radius 14.
    QColor m_color = Qt::white;
    qreal m_radius = 14;
};
