/*
 * Carries out the shelf items' file actions through the desktop's services, without reporting
 * failures. It opens files, shows them in the file manager, shares them through an external tool
 * found on PATH and copies their paths.
 */
#include "shelf/ShelfActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {
QString shareTool()
{
    // Empty when the tool is not on PATH; it is looked up on each call, so installing or removing
    // it takes effect at once.
    return QStandardPaths::findExecutable(QStringLiteral("kdeconnect-handler"));
}
} // namespace

void ShelfActions::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void ShelfActions::showInFolder(const QUrl &url)
{
    // The file manager's own interface selects the file; without one, the
    // folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here.
    call << QStringList{url.toString()} << QString();
    // Waits at most 2 s for the file manager to answer.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // Any error, such as a timeout or no service on the bus, falls back to opening the file's
    // parent folder.
    if (reply.type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
}

bool ShelfActions::canSendToDevice()
{
    return !shareTool().isEmpty();
}

void ShelfActions::sendToDevice(const QList<QUrl> &urls)
{
    const QString tool = shareTool();
    if (tool.isEmpty())
        return;
    for (const QUrl &url : urls)
        QProcess::startDetached(tool, {url.toString()});
}

void ShelfActions::copyPath(const QUrl &url)
{
    // Empty for an address that is not a local file.
    QGuiApplication::clipboard()->setText(url.toLocalFile());
}

QString ShelfActions::fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}
