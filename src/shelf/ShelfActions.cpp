#include "shelf/ShelfActions.h"

#include "shelf/ShelfManager.h"

#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {
QString shareTool()
{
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
    call << QStringList{url.toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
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
    QGuiApplication::clipboard()->setText(url.toLocalFile());
}

QString ShelfActions::fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

void ShelfActions::showContextMenu(const QUrl &url, ShelfManager *shelf)
{
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Open"), [url] { open(url); });
    menu->addAction(tr("Show in Folder"), [url] { showInFolder(url); });
    menu->addAction(tr("Send to Device"), [url] { sendToDevice({url}); });
    menu->addAction(tr("Copy Path"), [url] { copyPath(url); });
    menu->addSeparator();
    QPointer<ShelfManager> guard(shelf);
    QAction *remove = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Remove from Shelf"), [guard, url] {
        if (guard)
            guard->remove(url);
    });
    Q_UNUSED(remove)
    menu->popup(QCursor::pos());
}
