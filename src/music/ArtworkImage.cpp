/*
 * Paints a QImage held in a QVariant so that it fills the item: the aspect ratio is kept, the
 * overflow is cropped around the centre, and the result is clipped to a rounded rectangle. The
 * setters emit their signal and repaint only when the value actually changes.
 */
#include "music/ArtworkImage.h"

#include <QPainter>
#include <QPainterPath>

ArtworkImage::ArtworkImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ArtworkImage::setImage(const QVariant &image)
{
    if (m_image == image)
        return;
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void ArtworkImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void ArtworkImage::paint(QPainter *painter)
{
    // A variant that holds no QImage gives a null image, and then nothing is drawn.
    const QImage image = m_image.value<QImage>();
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_radius, m_radius);
    painter->setClipPath(clip);
    // The largest centred part of the image with the item's aspect ratio.
    const QSizeF fitted = bounds.size().scaled(image.size(), Qt::KeepAspectRatio);
    const QRectF source((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->drawImage(bounds, image, source);
}
