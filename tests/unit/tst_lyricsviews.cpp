// The lyrics views over a lyrics manager (on a fake client) in known states.
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "music/PlayerBridge.h"
#include "support/FakeLyricsClient.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>


namespace {
class LyricsViewsTest : public ::testing::Test
{
protected:
    LyricsViewsTest()
    {
        // A track is set before any test runs because answer() reads music.track() and
        // dereferences it.
        Track track;
        track.id = QStringLiteral("t");
        track.title = QStringLiteral("Song");
        track.duration = 200;
        music.setTrack(track);
    }

    std::unique_ptr<QQuickItem> load(const QString &type, QVariantMap properties = {})
    {
        QQmlComponent component(&engine);
        // The component is built from inline QML text with a fixed 300 by 120 size, which gives
        // the views room to lay out their rows.
        component.setData(QStringLiteral("import Halvio\n%1 { width: 300; height: 120 }\n").arg(type).toUtf8(), QUrl());
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // A component that is not ready yields an empty pointer once the failure is recorded, and
        // the caller's ASSERT stops the test.
        if (!component.isReady())
            return {};
        properties.insert(QStringLiteral("music"), QVariant::fromValue(&music));
        // The toggle button gets the music manager but no lyrics manager, while every other view
        // gets both; extra properties such as settings come in through the caller's map.
        if (type != u"LyricsToggleButton")
            properties.insert(QStringLiteral("lyrics"), QVariant::fromValue(&lyrics));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }

    // Plays a new track whose lookup answers `answer`, and lets it answer;
    // asks the manager for it unless a view on screen is to ask.
    void answer(const Lyrics &answer, bool ask = true)
    {
        Track track = *music.track();
        // Each call makes a fresh id (t1, t2, …), so the manager's cache of earlier answers never
        // supplies the result and every call reaches the fake client.
        track.id = QStringLiteral("t%1").arg(++tracks);
        client->answers.insert(track.id, answer);
        music.setTrack(track);
        if (ask)
            lyrics.load(track);
        // One second on the manual scheduler lets the fake client's queued answer arrive before
        // the caller looks at the view.
        scheduler.advance(1);
    }

    static QObject *child(QObject *view, const char *name)
    {
        // findChild searches the whole object tree below view by objectName; a miss is recorded
        // and returns nullptr.
        QObject *found = view->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static bool shows(QObject *view, const char *name)
    {
        // Unlike child(), this records nothing for a missing object and reads it as not shown.
        QObject *found = view->findChild<QObject *>(QString::fromLatin1(name));
        return found && found->property("visible").toBool();
    }

    ManualClock clock;
    ManualScheduler scheduler {clock};
    // Ownership of the client passes to the lyrics manager below, and the raw pointer is kept for
    // setting answers and counting requests.
    FakeLyricsClient *client = new FakeLyricsClient(scheduler);
    LyricsManager lyrics {std::unique_ptr<LyricsClient>(client)};
    MusicManager music {clock, scheduler, nullptr};
    int tracks = 0;
    ViewEngine engine;
};

Lyrics lines(std::initializer_list<std::pair<double, const char *>> timed)
{
    QList<LyricLine> list;
    // Ids follow the list size at each append, so the lines get ids 0, 1, 2… in the order given.
    for (const auto &[time, text] : timed)
        list.append(LyricLine {int(list.size()), time, QString::fromUtf8(text)});
    return Lyrics::synced(list);
}
} // namespace

TEST_F(LyricsViewsTest, LyricsViewShowsEachState)
{
    auto view = load(QStringLiteral("LyricsView"));
    ASSERT_TRUE(view);
    // Coming on screen asked for the current track.
    ASSERT_EQ(client->requested.size(), 1u);
    // The spinner shows while that first request is unanswered.
    EXPECT_TRUE(shows(view.get(), "spinner"));

    const struct {
        const char *name;
        Lyrics lyrics;
        const char *shown;
        const char *text;
    } cases[] = {
        {"synced", lines({{1, "a"}}), "synced", nullptr},
        {"plain", Lyrics::plain(QStringLiteral("Just words")), "plainText", "Just words"},
        {"instrumental", Lyrics::instrumental(), "placeholder", "Instrumental"},
        {"nothing found", Lyrics::notFound(), "placeholder", "No lyrics found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new track: the view asks for it itself.
        const size_t asked = client->requested.size();
        answer(c.lyrics, false);
        // Each case's new track is requested exactly once, and the request comes from the view
        // because answer() was told not to ask.
        EXPECT_EQ(client->requested.size(), asked + 1);
        EXPECT_FALSE(shows(view.get(), "spinner"));
        EXPECT_TRUE(shows(view.get(), c.shown));
        if (c.text) {
            // Placeholder cases keep their text in a child named placeholderTitle, while plain
            // text is read from the plainText item itself.
            const char *textItem = QByteArray(c.shown) == "placeholder" ? "placeholderTitle" : c.shown;
            EXPECT_EQ(child(view.get(), textItem)->property("text").toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(LyricsViewsTest, SyncedListHighlightsTheLineAheadOfThePosition)
{
    // The position is 0 (paused at the start), so the line is the one at or before 0.3 s.
    const struct {
        const char *name;
        Lyrics lyrics;
        int currentID;
    } cases[] = {
        {"first line due", lines({{0.2, "a"}, {5, "b"}}), 0},
        {"before the first line", lines({{1, "a"}, {5, "b"}}), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // answer() asks for the lyrics before the view exists, so the view opens on lyrics that
        // are already loaded.
        answer(c.lyrics);
        auto view = load(QStringLiteral("LyricsView"));
        QObject *list = child(view.get(), "synced");
        ASSERT_TRUE(list);
        // The list settles on its line once it has laid out its rows.
        QCoreApplication::processEvents();
        // -1 means no line is current: at position 0, the first line at 1 s is not yet due.
        EXPECT_EQ(list->property("currentID").toInt(), c.currentID);
        QObject *ticker = child(list, "ticker");
        // The ticker runs while the view is visible and stops once it is hidden, which is checked
        // right after setVisible(false).
        EXPECT_TRUE(ticker->property("running").toBool());
        view->setVisible(false);
        EXPECT_FALSE(ticker->property("running").toBool());
        // Clearing the manager between cases keeps one case's lyrics out of the next view.
        lyrics.load(std::nullopt);
    }
}

TEST_F(LyricsViewsTest, ClosedLineShowsTheCurrentTextOrANote)
{
    // The note ♪ stands in whenever there is no line text to show: an empty line, a position
    // before the first line, plain lyrics or no lyrics. The ticker runs only for synced lyrics,
    // since plain and missing lyrics have no line to follow.
    const struct {
        const char *name;
        std::optional<Lyrics> lyrics;
        const char *text;
        bool ticking;
    } cases[] = {
        {"current line", lines({{0, "Hello"}, {5, "World"}}), "Hello", true},
        {"empty line", lines({{0, ""}, {5, "World"}}), "♪", true},
        {"before the first line", lines({{2, "Hello"}}), "♪", true},
        {"plain lyrics", Lyrics::plain(QStringLiteral("words")), "♪", false},
        {"not loaded", std::nullopt, "♪", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lyrics.load(std::nullopt);
        if (c.lyrics)
            answer(*c.lyrics);
        auto view = load(QStringLiteral("ClosedLyricLineView"));
        ASSERT_TRUE(view);
        EXPECT_EQ(child(view.get(), "lineText")->property("text").toString(), QString::fromUtf8(c.text));
        QObject *ticker = child(view.get(), "ticker");
        EXPECT_EQ(ticker->property("running").toBool(), c.ticking);
        view->setVisible(false);
        EXPECT_FALSE(ticker->property("running").toBool());
    }
}

TEST_F(LyricsViewsTest, LyricsButtonTogglesThePanelAndStoresIt)
{
    MemoryDefaults defaults;
    AppSettings settings(defaults);
    // The accent colour is set before the button is created, so the checks see the colour in place
    // at creation.
    music.setAccentColor(QColor(QStringLiteral("#ff7a45")));
    auto button = load(QStringLiteral("LyricsToggleButton"), {{QStringLiteral("settings"), QVariant::fromValue(&settings)}});
    ASSERT_TRUE(button);
    // With the panel off, the tint is white at half opacity; after a click it becomes the music
    // accent colour.
    EXPECT_EQ(button->property("tint").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.5));

    QMetaObject::invokeMethod(button.get(), "clicked");
    EXPECT_TRUE(settings.lyricsPanelVisible());
    // The click writes the choice through to the defaults store, not only to the in-memory
    // setting.
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("lyricsPanelVisible")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("lyricsPanelVisible")));
    EXPECT_EQ(button->property("tint").value<QColor>(), QColor(QStringLiteral("#ff7a45")));

    // A second click turns the panel off again.
    QMetaObject::invokeMethod(button.get(), "clicked");
    EXPECT_FALSE(settings.lyricsPanelVisible());
}
