/*
 * Holds the shelf's list of local files, persisted as plain paths under one key. Entries are
 * cleaned so the same file appears once. Every change that alters the list emits itemsChanged and
 * writes the whole list back.
 */
#include "shelf/ShelfManager.h"

#include "base/Defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {
// One spelling per file, so the same file dropped twice compares equal.
QUrl normalized(const QUrl &url)
{
    // Example: /a/./b/../c becomes /a/c.
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}
} // namespace

ShelfManager::ShelfManager(Defaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Files that are gone are left out now but stay stored until the next save.
    for (const QString &path : m_defaults->stringListValue(storageKey())) {
        // Stored paths that are empty or whose files are gone are skipped.
        if (!path.isEmpty() && QFileInfo::exists(path))
            m_items.append(QUrl::fromLocalFile(path));
    }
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
    QList<QUrl> items = m_items;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        const QUrl file = normalized(url);
        // Checks against the current items and the earlier ones in this batch, so duplicates
        // within one drop are also dropped.
        if (!items.contains(file))
            items.append(file);
    }
    // Nothing new: no signal and no write.
    if (items.size() == m_items.size())
        return;
    setItems(items);
    save();
}

void ShelfManager::addDropped(const QVariantList &urls)
{
    QList<QUrl> list;
    for (const QVariant &url : urls)
        list.append(url.typeId() == QMetaType::QUrl ? url.toUrl() : QUrl(url.toString()));
    add(list);
}

void ShelfManager::remove(const QUrl &url)
{
    QList<QUrl> items = m_items;
    // Normalized the same way as in add, so any spelling of a local file removes it.
    items.removeAll(url.isLocalFile() ? normalized(url) : url);
    setItems(items);
    // Written even when nothing was removed, which also drops stored paths whose files have
    // vanished.
    save();
}

void ShelfManager::removeAll()
{
    setItems({});
    save();
}

void ShelfManager::save()
{
    QStringList paths;
    for (const QUrl &url : m_items)
        paths.append(url.toLocalFile());
    // Kept as plain local paths, the form the constructor reads back.
    m_defaults->setValue(storageKey(), paths);
}

QJsonObject ShelfManager::stateJson() const
{
    QJsonArray items;
    for (const QUrl &url : m_items)
        items.append(url.toLocalFile());
    return {{QStringLiteral("items"), items}};
}
