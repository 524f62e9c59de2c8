#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class Defaults;

// The files stashed on the shelf, oldest first, kept as paths under
// "shelfItems" in the user defaults. Holds references only: never copies,
// moves or deletes a file.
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

    // Appends the dropped file URLs that are not on the shelf yet, then saves;
    // other URLs are ignored.
    void add(const QList<QUrl> &urls);
    // The same for the views, whose drops carry a list of URLs or strings.
    Q_INVOKABLE void addDropped(const QVariantList &urls);
    // Removes every occurrence of the URL, then saves.
    Q_INVOKABLE void remove(const QUrl &url);
    // Empties the shelf, then saves.
    Q_INVOKABLE void removeAll();
    // Writes the paths of the items to the user defaults.
    void save();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void itemsChanged();

private:
    Defaults *m_defaults;
    QList<QUrl> m_items;
};
