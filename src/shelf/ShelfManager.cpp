#include "shelf/ShelfManager.h"

#include <QJsonArray>

ShelfManager::ShelfManager(Defaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

QList<QUrl> ShelfManager::items() const
{
    return m_items;
}

void ShelfManager::setItems(const QList<QUrl> &items)
{
    if (m_items == items)
        return;
    m_items = items;
    Q_EMIT itemsChanged();
}

QString ShelfManager::storageKey()
{
    return QStringLiteral("shelfItems");
}

void ShelfManager::add(const QList<QUrl> &urls)
{
    Q_UNUSED(urls)
}

void ShelfManager::remove(const QUrl &url)
{
    Q_UNUSED(url)
}

void ShelfManager::removeAll()
{
}

void ShelfManager::save()
{
}

QJsonObject ShelfManager::stateJson() const
{
    QJsonArray items;
    for (const QUrl &url : m_items)
        items.append(url.toLocalFile());
    return {{QStringLiteral("items"), items}};
}
