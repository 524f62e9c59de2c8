/*
 * Tests ReflectStore, which keeps affirmations and one gratitude note per day in reflect.json,
 * through a fixture with a manual clock set to local noon, a manual scheduler, a temporary folder
 * and a random pick the test chooses. Writes wait until the scheduler has run 0.4 s past the last
 * change, so tests advance it before reading the file. open must be called before the helpers that
 * use store, and calling it again reopens the folder as a restart would.
 */
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "reflect/ReflectStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// Noon keeps the local day the same in every time zone a test machine may use.
QDateTime localNoon(QDate date)
{
    return QDateTime(date, QTime(12, 0));
}

struct ReflectFixture {
    QTemporaryDir home;
    QString folder = home.path() + QStringLiteral("/Reflect");
    ManualClock clock{localNoon(QDate(2025, 12, 5))};
    ManualScheduler scheduler{clock};
    // Returned for every random request, whatever bound the store passes, so shuffle results are
    // set by the test.
    int randomPick = 0;
    std::unique_ptr<ReflectStore> store;

    ReflectStore &open()
    {
        // The new store is built before the old one is destroyed, so a write the old one still
        // owes would land after the new one has read the file; tests advance the scheduler or
        // reset the store first.
        store = std::make_unique<ReflectStore>(folder, clock, scheduler, [this](int) { return randomPick; });
        return *store;
    }
    QString path() const { return folder + QStringLiteral("/reflect.json"); }
    void writeFile(const QByteArray &contents, const QString &name = QStringLiteral("reflect.json")) const
    {
        // The folder is created here so files can be placed before any store opens.
        QDir().mkpath(folder);
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QByteArray readFile(const QString &name = QStringLiteral("reflect.json")) const
    {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A missing or unparsable file gives an empty object, so lookups on it find nothing.
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile()).object(); }
    // Three affirmations, added oldest first so "c" is first (newest).
    QStringList addThree()
    {
        // add puts each new text first, so the list reads c, b, a.
        for (const char *text : {"a", "b", "c"})
            store->add(QString::fromLatin1(text));
        return texts();
    }
    QStringList texts() const
    {
        QStringList list;
        for (const Affirmation &affirmation : store->affirmations())
            list.append(affirmation.text);
        return list;
    }
    QString shown() const { return store->current() ? store->current()->text : QString(); }
};

// Each affirmation gets a fresh brace-free UUID as its id; gratitude is stored as given, keyed by
// day.
QByteArray fileWith(const QStringList &texts, const QJsonObject &gratitude = {})
{
    QJsonArray affirmations;
    for (const QString &text : texts)
        affirmations.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                        {QStringLiteral("text"), text}});
    return QJsonDocument(QJsonObject{{QStringLiteral("affirmations"), affirmations},
                                     {QStringLiteral("gratitude"), gratitude}})
        .toJson();
}
} // namespace

TEST(ReflectStore, EraDayOrdinalCountsFromTheFirstDayOfTheCommonEra)
{
    EXPECT_EQ(ReflectStore::eraDayOrdinal(QDate(1, 1, 1)), 1);
    EXPECT_EQ(ReflectStore::eraDayOrdinal(QDate(2025, 12, 5)), 739590);
    // An invalid date gives 0, one below the first real day.
    EXPECT_EQ(ReflectStore::eraDayOrdinal(QDate()), 0);
}

TEST(ReflectStore, AffirmationOfTheDayRotatesOnePlacePerDay)
{
    ReflectFixture f;
    f.writeFile(fileWith({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    // 739,590 mod 3 = 0 on 2025-12-05.
    EXPECT_EQ(f.open().currentPosition(), 1);
    EXPECT_EQ(f.shown(), QStringLiteral("first"));
    // The next day is 739,591, and 739,591 mod 3 = 1 selects position 2; the store is reopened to
    // read the new day.
    f.clock.setNow(localNoon(QDate(2025, 12, 6)));
    EXPECT_EQ(f.open().currentPosition(), 2);
    EXPECT_EQ(f.shown(), QStringLiteral("second"));
}

TEST(ReflectStore, AddTrimsPrependsAndShowsIgnoringBlankText)
{
    ReflectFixture f;
    ReflectStore &store = f.open();
    EXPECT_FALSE(store.current());
    store.add(QStringLiteral("old"));
    // Connected after the first add so only later calls count; the blank text emits nothing.
    QSignalSpy spy(&store, &ReflectStore::affirmationsChanged);
    store.add(QStringLiteral(" \n\t "));
    EXPECT_EQ(spy.count(), 0);
    store.add(QStringLiteral("  be kind\n"));
    EXPECT_EQ(f.texts(), (QStringList{QStringLiteral("be kind"), QStringLiteral("old")}));
    EXPECT_EQ(f.shown(), QStringLiteral("be kind"));
    // Positions count from 1, and the newly added text becomes current.
    EXPECT_EQ(store.currentPosition(), 1);
}

TEST(ReflectStore, StepAndDeleteMoveTheCurrentAffirmation)
{
    ReflectFixture f;
    ReflectStore &store = f.open();
    EXPECT_EQ(f.addThree(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    ASSERT_EQ(f.shown(), QStringLiteral("c"));

    store.step(-1); // wraps from the first to the last
    EXPECT_EQ(f.shown(), QStringLiteral("a"));
    EXPECT_EQ(store.currentPosition(), 3);
    store.step(1);
    EXPECT_EQ(f.shown(), QStringLiteral("c"));
    // Back on "a", the last of three, which the next delete removes.
    store.step(-1);

    // Deleting the current last affirmation makes the first current.
    store.deleteAffirmation(*store.current());
    EXPECT_EQ(f.texts(), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(f.shown(), QStringLiteral("c"));
    // Deleting one that is not shown keeps the current one.
    store.deleteByID(store.affirmations().at(1).id.toString());
    EXPECT_EQ(f.shown(), QStringLiteral("c"));
    store.step(1); // one affirmation: stepping keeps it
    EXPECT_EQ(f.shown(), QStringLiteral("c"));
    store.deleteAffirmation(*store.current());
    // With the list empty there is no current id and the position is 0.
    EXPECT_FALSE(store.currentID());
    EXPECT_EQ(store.currentPosition(), 0);
}

TEST(ReflectStore, ShuffleNeverLandsOnTheShownAffirmation)
{
    ReflectFixture f;
    ReflectStore &store = f.open();
    store.add(QStringLiteral("only"));
    QSignalSpy spy(&store, &ReflectStore::currentChanged);
    store.shuffle();
    // With one affirmation there is nothing else to land on, so currentChanged is not emitted.
    EXPECT_EQ(spy.count(), 0);

    store.add(QStringLiteral("other"));
    for (int i = 0; i < 4; ++i) {
        const QString before = f.shown();
        store.shuffle();
        EXPECT_NE(f.shown(), before);
    }
    // With more, the pick indexes the others in list order.
    store.add(QStringLiteral("third")); // third, other, only; "third" shown
    // "third" is shown, leaving other and only in list order; pick 1 chooses only.
    f.randomPick = 1;
    store.shuffle();
    EXPECT_EQ(f.shown(), QStringLiteral("only"));
}

TEST(ReflectStore, ChangesAreWrittenOnceAfterTheBurstAndDeleteAllKeepsGratitude)
{
    ReflectFixture f;
    ReflectStore &store = f.open();
    store.add(QStringLiteral("one"));
    f.scheduler.advance(0.3);
    store.setTodaysGratitude(QStringLiteral("tea"));
    f.scheduler.advance(0.3);
    store.add(QStringLiteral("two"));
    // Changes came at 0, 0.3 and 0.6 s; at 0.99 s the last is 0.39 s old and nothing is written,
    // at 1.0 s it is 0.4 s old and one write holds all three.
    f.scheduler.advance(0.39);
    EXPECT_FALSE(QFile::exists(f.path()));
    f.scheduler.advance(0.01);
    ASSERT_TRUE(QFile::exists(f.path()));
    EXPECT_EQ(f.stored().value(QStringLiteral("affirmations")).toArray().size(), 2);
    EXPECT_EQ(f.stored().value(QStringLiteral("gratitude")).toObject().value(QStringLiteral("2025-12-05")).toString(),
              QStringLiteral("tea"));

    // A second burst is a second write; step and shuffle write nothing.
    QFile::remove(f.path());
    // step and shuffle change only which affirmation is shown, and a full second passes with no
    // write.
    store.step(1);
    store.shuffle();
    f.scheduler.advance(1);
    EXPECT_FALSE(QFile::exists(f.path()));
    store.deleteAll();
    f.scheduler.advance(0.4);
    EXPECT_TRUE(f.stored().value(QStringLiteral("affirmations")).toArray().isEmpty());
    // deleteAll emptied the affirmations but left the gratitude note.
    EXPECT_EQ(store.todaysGratitude(), QStringLiteral("tea"));

    // The stored file reads back as it was written.
    store.add(QStringLiteral("back"));
    f.scheduler.advance(0.4);
    f.open();
    EXPECT_EQ(f.texts(), QStringList{QStringLiteral("back")});
    EXPECT_EQ(f.store->todaysGratitude(), QStringLiteral("tea"));
}

TEST(ReflectStore, EmptyGratitudeRemovesOnlyTodaysEntry)
{
    ReflectFixture f;
    f.writeFile(fileWith({}, {{QStringLiteral("2025-12-04"), QStringLiteral("rain")},
                              {QStringLiteral("2025-12-05"), QStringLiteral("sun")}}));
    ReflectStore &store = f.open();
    EXPECT_EQ(store.todaysGratitude(), QStringLiteral("sun"));
    store.setTodaysGratitude(QString());
    f.scheduler.advance(0.4);
    EXPECT_EQ(f.stored().value(QStringLiteral("gratitude")).toObject(),
              (QJsonObject{{QStringLiteral("2025-12-04"), QStringLiteral("rain")}}));
    EXPECT_EQ(store.todaysGratitude(), QString());
}

TEST(ReflectStore, AnUnreadableFileLoadsEmptyAndIsKeptAsBackupBeforeTheNextWrite)
{
    const QByteArray valid = fileWith({QStringLiteral("kept")});
    QByteArray noGratitude = valid;
    // Renaming a key in the serialized JSON keeps it parsable but breaks the shape the store
    // expects.
    noGratitude.replace("\"gratitude\"", "\"thanks\"");
    QByteArray badId = valid;
    badId.replace("\"id\"", "\"uuid\"");
    // The cases cover a renamed top-level key, a renamed id key, truncated JSON, an array root and
    // one byte over maxFileSize; each must load as empty.
    const struct {
        const char *name;
        QByteArray contents;
    } cases[] = {
        {"no gratitude key", noGratitude},
        {"affirmation without id", badId},
        {"not JSON", "{\"affirmations\": ["},
        {"an array", "[]"},
        {"too large", QByteArray(ReflectStore::maxFileSize + 1, ' ')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReflectFixture f;
        f.writeFile(c.contents);
        ReflectStore &store = f.open();
        EXPECT_TRUE(store.affirmations().isEmpty());
        // Nothing changes the file until the user changes something.
        f.scheduler.advance(1);
        // A second of idle time leaves the damaged bytes on disk untouched.
        EXPECT_EQ(f.readFile(), c.contents);
        store.add(QStringLiteral("new"));
        f.scheduler.advance(0.4);
        // The first write leaves the old bytes unchanged in reflect.json.bak, beside a file
        // holding only the new affirmation.
        EXPECT_EQ(f.readFile(QStringLiteral("reflect.json.bak")), c.contents);
        EXPECT_EQ(f.stored().value(QStringLiteral("affirmations")).toArray().size(), 1);
    }
}

TEST(ReflectStore, SomethingOtherThanAFileInItsPlaceIsNeitherReadNorReplaced)
{
    ReflectFixture f;
    QDir().mkpath(f.folder);
    // A FIFO stands where the file should be; opening it for reading would block until a writer
    // appeared.
    ASSERT_EQ(mkfifo(QFile::encodeName(f.path()).constData(), 0600), 0);
    ReflectStore &store = f.open(); // must not block on the FIFO
    store.add(QStringLiteral("x"));
    f.scheduler.advance(0.4);
    // After the write attempt the path is still not a regular file, no backup was made, and
    // saveError reports the failure.
    EXPECT_FALSE(QFileInfo(f.path()).isFile());
    EXPECT_FALSE(QFile::exists(f.path() + QStringLiteral(".bak")));
    EXPECT_FALSE(store.saveError().isEmpty());
}

// A change still waiting for its write when the app quits is written then.
TEST(ReflectStore, AChangeWaitingForItsWriteIsWrittenWhenTheStoreGoesAway)
{
    ReflectFixture f;
    f.open().add(QStringLiteral("just typed"));
    // 0.1 s is short of the 0.4 s delay, so the change is still only in memory.
    f.scheduler.advance(0.1);
    EXPECT_FALSE(QFile::exists(f.path()));
    // Destroying the store performs the pending write, which the new store reads; value(0) gives
    // an empty affirmation if nothing was read, so the check fails without crashing.
    f.store.reset();
    EXPECT_EQ(f.open().affirmations().value(0).text, QStringLiteral("just typed"));
}

// A write that fails (here the folder is gone, a file in its place) is
// reported; the data stays and the next change writes all of it.
TEST(ReflectStore, AFailedWriteIsReportedAndTheNextChangeWritesEverything)
{
    ReflectFixture f;
    ReflectStore &store = f.open();
    ASSERT_TRUE(QDir(f.folder).removeRecursively());
    // An empty file with the folder's name makes writing the data file fail.
    QFile blocker(f.folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    store.add(QStringLiteral("kept"));
    f.scheduler.advance(0.4);
    EXPECT_FALSE(store.saveError().isEmpty());

    ASSERT_TRUE(QFile::remove(f.folder));
    ASSERT_TRUE(QDir().mkpath(f.folder));
    // The new change is only the gratitude, yet the written file also holds the earlier
    // affirmation kept in memory.
    store.setTodaysGratitude(QStringLiteral("tea"));
    f.scheduler.advance(0.4);
    // A successful write clears the earlier error.
    EXPECT_TRUE(store.saveError().isEmpty());
    EXPECT_EQ(f.stored().value(QStringLiteral("affirmations")).toArray().size(), 1);
}

TEST(ReflectStore, TintDependsOnlyOnTheText)
{
    EXPECT_EQ(ReflectStore::tint(QStringLiteral("I am calm")), ReflectStore::tint(QStringLiteral("I am calm")));
    // "a" is 97: 97 mod 9 = 7, hue 0.47; the empty text: 0, hue 0.58.
    EXPECT_NEAR(ReflectStore::tint(QStringLiteral("a")).hsvHueF(), 0.47, 0.002);
    EXPECT_NEAR(ReflectStore::tint(QString()).hsvHueF(), 0.58, 0.002);
    // Scalars beyond the 16-bit range count once, not as two halves: U+1F600 = 128512,
    // 128512 mod 65536 = 62976, mod 9 = 3, hue 0.86.
    EXPECT_NEAR(ReflectStore::tint(QStringLiteral("\U0001F600")).hsvHueF(), 0.86, 0.002);
    // Saturation 0.65 and value 0.55 are checked here for one text.
    const QColor tint = ReflectStore::tint(QStringLiteral("x"));
    EXPECT_NEAR(tint.hsvSaturationF(), 0.65, 0.003);
    EXPECT_NEAR(tint.valueF(), 0.55, 0.003);
}
