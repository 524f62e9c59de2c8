#pragma once

#include <QQuickImageProvider>

// "image://fileicon/<path>": the icon theme's icon for the file's type.
class FileIconProvider : public QQuickImageProvider
{
public:
    FileIconProvider();
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};
