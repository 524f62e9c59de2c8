#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the shelf's items can do with their files: open, show in the file
// manager, send to a device, copy the path (the item's menu, ShelfItemMenu,
// offers them).
// Failures (a vanished file, no file manager, no device service) are silent.
class ShelfActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static void open(const QUrl &url);
    Q_INVOKABLE static void showInFolder(const QUrl &url);
    // Hands the files to KDE Connect's share when it is installed; otherwise
    // nothing happens.
    Q_INVOKABLE static void sendToDevice(const QList<QUrl> &urls);
    Q_INVOKABLE static bool canSendToDevice();
    Q_INVOKABLE static void copyPath(const QUrl &url);
    Q_INVOKABLE static QString fileName(const QUrl &url);
};
