/*
 * Checks ShelfManager over a temporary folder and in-memory defaults. add keeps only local file
 * and folder URLs that are not already shelved, appends them in order and saves their paths as a
 * string list under shelfItems; remove and removeAll save again. Loading leaves out stored paths
 * whose files are gone without rewriting the stored list. A stored value that is not a string list
 * gives an empty shelf.
 */
#include "base/Defaults.h"
#include "shelf/ShelfManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
struct ShelfFixture {
    QTemporaryDir dir;
    MemoryDefaults defaults;

    // Creates an empty file by opening it for writing; the file closes when f goes out of scope,
    // and its path is returned.
    QString file(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }
    // Reads back exactly what the manager last saved under shelfItems.
    QStringList stored() const { return defaults.stringListValue(QStringLiteral("shelfItems")); }
};

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &p : paths)
        out.append(QUrl::fromLocalFile(p));
    return out;
}
} // namespace

TEST(ShelfManager, AddsOnlyNewFileUrlsInOrderAndSaves)
{
    ShelfFixture f;
    const QString a = f.file(QStringLiteral("a.txt"));
    const QString b = f.file(QStringLiteral("b b.pdf"));
    const QString folder = f.dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    ShelfManager shelf(&f.defaults);

    // The https link is dropped while the folder is kept, so both the items and the saved list are
    // a then folder.
    shelf.add({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.com/page")), QUrl::fromLocalFile(folder)});
    EXPECT_EQ(shelf.items(), urls({a, folder}));
    EXPECT_EQ(f.stored(), (QStringList{a, folder}));

    // Already shelved (also spelled differently) adds nothing; a new one goes last.
    shelf.add({QUrl::fromLocalFile(f.dir.path() + QStringLiteral("/./a.txt")), QUrl::fromLocalFile(b)});
    // "/./a.txt" names the same file as a, so only b is added, and it goes at the end.
    EXPECT_EQ(shelf.items(), urls({a, folder, b}));

    // Only web links: nothing changes and nothing is written.
    f.defaults.removeValue(QStringLiteral("shelfItems"));
    // The stored value was removed first, so it staying absent proves an add of only web links
    // writes nothing.
    shelf.add({QUrl(QStringLiteral("https://example.com"))});
    EXPECT_FALSE(f.defaults.hasStoredValue(QStringLiteral("shelfItems")));
}

TEST(ShelfManager, RemoveKeepsTheOrderAndClearStoresAnEmptyArray)
{
    ShelfFixture f;
    const QStringList paths{f.file(QStringLiteral("1")), f.file(QStringLiteral("2")), f.file(QStringLiteral("3"))};
    ShelfManager shelf(&f.defaults);
    shelf.add(urls(paths));

    shelf.remove(QUrl::fromLocalFile(paths[1]));
    EXPECT_EQ(f.stored(), (QStringList{paths[0], paths[2]}));

    // removeAll still writes the key, as an empty list, rather than leaving it unset.
    shelf.removeAll();
    EXPECT_TRUE(shelf.items().isEmpty());
    EXPECT_TRUE(f.defaults.hasStoredValue(QStringLiteral("shelfItems")));
    EXPECT_TRUE(f.stored().isEmpty());
}

TEST(ShelfManager, MissingFilesAreLeftOutAtStartButStayStoredUntilTheNextSave)
{
    ShelfFixture f;
    const QString kept1 = f.file(QStringLiteral("kept1"));
    const QString gone = f.dir.filePath(QStringLiteral("gone"));
    const QString kept2 = f.file(QStringLiteral("kept2"));
    // Stored order is kept2, gone, kept1. Loaded items keep that order without gone, while the
    // stored list still holds 3 entries because loading does not save.
    f.defaults.setValue(QStringLiteral("shelfItems"), QStringList{kept2, gone, kept1});

    ShelfManager shelf(&f.defaults);
    EXPECT_EQ(shelf.items(), urls({kept2, kept1}));
    EXPECT_EQ(f.stored().size(), 3);

    // Malformed stored data gives an empty shelf.
    f.defaults.setValue(QStringLiteral("shelfItems"), 42);
    // An integer under shelfItems is not a string list, so a new manager starts empty.
    EXPECT_TRUE(ShelfManager(&f.defaults).items().isEmpty());
}
