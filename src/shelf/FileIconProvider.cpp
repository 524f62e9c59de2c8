/*
 * Turns an image id into a themed icon pixmap for the file's type, trying more general icons in
 * turn.
 */
#include "shelf/FileIconProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QUrl>

FileIconProvider::FileIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

QPixmap FileIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The id is the file path, percent-encoded.
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    // 48×48 when QML asks for no particular size.
    const QSize want = requestedSize.isValid() ? requestedSize : QSize(48, 48);
    static const QMimeDatabase mimes;
    // Directories get the directory type; other files are typed by name and content.
    const QMimeType type = QFileInfo(path).isDir() ? mimes.mimeTypeForName(QStringLiteral("inode/directory")) : mimes.mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    // The fallbacks are the type's generic icon, then a plain text icon.
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    const QPixmap pixmap = icon.pixmap(want);
    // Reports the pixmap's real size, which may be smaller than the size asked for.
    if (size)
        *size = pixmap.size();
    return pixmap;
}
