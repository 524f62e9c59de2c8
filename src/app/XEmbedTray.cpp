// halvio-tray: Halvio's icon and menu in an XEmbed system tray, for desktops
// whose panel hosts no StatusNotifierItem. Kept out of the app so that only
// this small program loads the widgets library.
//
//   halvio-tray LABEL SHORTCUT [LABEL SHORTCUT ...]
// An empty label is a separator. Standard input carries the icon (PNG in
// base64 on the first line); when it closes, the program ends. Each chosen
// entry's number (from 0) is printed on a line of its own.
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() % 2 != 0) {
        std::fputs("usage: halvio-tray LABEL SHORTCUT [LABEL SHORTCUT ...]\n", stderr);
        return 2;
    }

    QMenu menu;
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        if (arguments.at(i).isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(arguments.at(i));
        action->setShortcut(QKeySequence::fromString(arguments.at(i + 1), QKeySequence::PortableText));
        const auto index = QByteArray::number(i / 2) + '\n';
        QObject::connect(action, &QAction::triggered, [index] {
            std::fwrite(index.constData(), 1, size_t(index.size()), stdout);
            std::fflush(stdout);
        });
    }

    QSystemTrayIcon icon;
    icon.setToolTip(QStringLiteral("Halvio"));
    icon.setContextMenu(&menu);
    // A left click shows the menu too, as a menu-bar item would.
    QObject::connect(&icon, &QSystemTrayIcon::activated, [&menu](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu.popup(QCursor::pos());
    });

    // Reads the icon, then waits for the end of input.
    QByteArray input;
    bool shown = false;
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        if (shown)
            return;
        input.append(buffer, n);
        if (input.size() > 1024 * 1024) {
            QApplication::quit();
            return;
        }
        const qsizetype end = input.indexOf('\n');
        if (end < 0)
            return;
        QPixmap pixmap;
        pixmap.loadFromData(QByteArray::fromBase64(input.left(end)), "PNG");
        icon.setIcon(QIcon(pixmap));
        icon.show();
        shown = true;
        input.clear();
    });
    return QApplication::exec();
}
