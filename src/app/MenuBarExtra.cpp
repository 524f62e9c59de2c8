#include "app/MenuBarExtra.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
// A rounded screen outline with its top third filled: the notch's place.
QIcon trayIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal line = std::max<qreal>(1.0, size / 14.0);
        const QRectF outer = QRectF(0, size * 0.15, size, size * 0.7).adjusted(line, line, -line, -line);
        const qreal radius = size * 0.12;
        painter.setPen(QPen(Qt::white, line));
        painter.drawRoundedRect(outer, radius, radius);
        const QRectF inner = outer.adjusted(line * 1.5, line * 1.5, -line * 1.5, -line * 1.5);
        QPainterPath top;
        top.addRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 3.0), radius / 2, radius / 2);
        painter.fillPath(top, Qt::white);
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

MenuBarExtra::MenuBarExtra(Actions actions, QObject *parent)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(this))
{
    auto add = [this](const QString &text, const std::function<void()> &action, const QKeySequence &shortcut = {}) {
        QAction *item = m_menu->addAction(text);
        item->setShortcut(shortcut);
        connect(item, &QAction::triggered, this, [action] {
            if (action)
                action();
        });
    };
    add(tr("Settings…"), m_actions.showSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    add(tr("Check for Updates…"), m_actions.checkForUpdates);
    m_menu->addSeparator();
    add(tr("About Halvio…"), m_actions.showAbout);
    add(tr("More Apps by Morrowfen…"), m_actions.openAppsPage);
    add(tr("Contact the Developer…"), m_actions.contactDeveloper);
    m_menu->addSeparator();
    add(tr("Quit Halvio"), m_actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_icon->setIcon(QIcon::fromTheme(QStringLiteral("com.morrowfen.halvioapp-symbolic"), trayIcon()));
    m_icon->setToolTip(QStringLiteral("Halvio"));
    m_icon->setContextMenu(m_menu);
    // A left click shows the menu too, as a menu-bar item would.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
}

MenuBarExtra::~MenuBarExtra()
{
    delete m_menu;
}

void MenuBarExtra::show()
{
    m_icon->show();
}

QMenu *MenuBarExtra::menu() const
{
    return m_menu;
}
