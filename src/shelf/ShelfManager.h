#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class Defaults;

// Publishes the files stashed on the shelf, oldest first. Not wired to storage yet: the
// list stays empty and adding or removing files does nothing.
class ShelfManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> items READ items NOTIFY itemsChanged)

public:
    explicit ShelfManager(Defaults *defaults, QObject *parent = nullptr);

    // The stashed files as file URLs, in the order they were added; never twice the same.
    QList<QUrl> items() const;
    // Stores the list and notifies only when it changed.
    void setItems(const QList<QUrl> &items);

    // The user-defaults key the paths are stored under.
    static QString storageKey();

    // Appends the dropped file URLs that are not on the shelf yet. Does nothing yet.
    Q_INVOKABLE void add(const QList<QUrl> &urls);
    // Removes every occurrence of the URL. Does nothing yet.
    Q_INVOKABLE void remove(const QUrl &url);
    // Empties the shelf. Does nothing yet.
    Q_INVOKABLE void removeAll();
    // Writes the paths of the items to the user defaults. Does nothing yet.
    void save();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void itemsChanged();

private:
    Defaults *m_defaults;
    QList<QUrl> m_items;
};
