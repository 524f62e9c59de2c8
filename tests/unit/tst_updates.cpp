// The update feed's reading and the update manager's checks, on a manual
// clock with a fake feed and a fake notifier.
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "settings/Appcast.h"
#include "settings/Developer.h"
#include "settings/UpdateManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Wraps item XML in an RSS 2.0 channel that declares the namespace the sparkle: prefixes need, so
// the version elements in items parse.
QByteArray feed(const QString &items)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                          "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                          "<channel><title>Halvio</title>%1</channel></rss>")
        .arg(items)
        .toUtf8();
}

// %1 is the build version, %2 the short version used in both the title and shortVersionString, and
// %3 the release page link, which defaults to an https page.
QString item(const QString &version, const QString &shortVersion, const QString &link = QStringLiteral("https://morrowfen.com/halvio"))
{
    return QStringLiteral("<item><title>Halvio %2</title><link>%3</link><sparkle:version>%1</sparkle:version>"
                          "<sparkle:shortVersionString>%2</sparkle:shortVersionString></item>")
        .arg(version, shortVersion, link);
}

TEST(Appcast, PicksTheNewestItemAndKeepsOnlySafeLinks)
{
    // The newest item is chosen by build version, not by its place in the feed: of 9, 12 and 10,
    // it is 12, shown as 0.4.0.
    const auto newest = Appcast::newestItem(feed(item(QStringLiteral("9"), QStringLiteral("0.3.1"))
                                                 + item(QStringLiteral("12"), QStringLiteral("0.4.0"))
                                                 + item(QStringLiteral("10"), QStringLiteral("0.3.2"))));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, QStringLiteral("12"));
    EXPECT_EQ(newest->displayVersion(), QStringLiteral("0.4.0"));
    EXPECT_EQ(newest->releasePage, QUrl(QStringLiteral("https://morrowfen.com/halvio")));

    // A plain-http release page elsewhere is dropped; the versions still count.
    const auto unsafe = Appcast::newestItem(feed(item(QStringLiteral("3"), {}, QStringLiteral("http://example.org/x"))));
    ASSERT_TRUE(unsafe);
    EXPECT_TRUE(unsafe->releasePage.isEmpty());
    // With an empty short version, displayVersion falls back to the build version "3".
    EXPECT_EQ(unsafe->displayVersion(), QStringLiteral("3"));

    // Versions on the enclosure, as older feeds write them.
    const auto enclosure = Appcast::newestItem(
        feed(QStringLiteral("<item><enclosure url=\"https://x.org/h.deb\" sparkle:version=\"7\" "
                            "sparkle:shortVersionString=\"0.3.5\"/></item>")));
    ASSERT_TRUE(enclosure);
    EXPECT_EQ(enclosure->version, QStringLiteral("7"));
    EXPECT_EQ(enclosure->shortVersion, QStringLiteral("0.3.5"));
}

TEST(Appcast, RefusesWhatIsNotAFeed)
{
    // Nests one more element than maxDepth inside <rss>, so the depth limit is exceeded by exactly
    // one.
    QByteArray deep = "<rss>";
    for (int i = 0; i < Appcast::maxDepth + 1; ++i)
        deep += "<a>";
    const struct {
        const char *name;
        QByteArray xml;
    } cases[] = {
        {"not XML", "this is not xml"},
        {"truncated", feed(item(QStringLiteral("9"), QStringLiteral("1"))).left(120)},
        {"not RSS", "<html><body>hi</body></html>"},
        {"document type", "<!DOCTYPE rss [<!ENTITY x \"y\">]><rss><channel/></rss>"},
        {"too deep", deep},
        {"too large", feed(QString(int(Appcast::maxFeedSize), u' '))},
    };
    // "too large" pads the feed with maxFeedSize spaces, which with the wrapper text goes past the
    // size limit.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Each refused input gives no item and a non-empty error.
        EXPECT_FALSE(Appcast::newestItem(c.xml, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A good feed with no release is not an error.
    QString error;
    // An empty channel gives no item but leaves the error empty, so callers can tell "no release"
    // apart from "bad feed".
    EXPECT_FALSE(Appcast::newestItem(feed({}), &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(Appcast, ComparesVersionsPartByPart)
{
    const struct {
        const char *a;
        const char *b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1}, {"2", "2.0", 0}, {"0.3.0", "0.3.1", -1}, {"12", "9", 1}, {"1.0b2", "1.0b10", -1},
        {"007", "7", 0},
        // Beyond 64 bits numbers stay numbers (they were compared as text: "1844...616" < "2").
        {"18446744073709551616", "2", 1}, {"18446744073709551616", "18446744073709551615", 1},
        {"100000000000000000000000", "99999999999999999999999", 1},
    };
    // Each pair is checked both ways, so the result must flip sign when the arguments swap. The
    // cases show parts compared as numbers ("1.10" beats "1.9"), "2" equal to "2.0", leading zeros
    // ignored, and digits within a part such as "b10" compared numerically.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected);
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected);
    }
}

TEST(Appcast, AllowsHttpsAndLoopbackHttpOnly)
{
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://morrowfen.com/appcast.xml", true}, {"http://127.0.0.1:8080/a.xml", true},
        {"http://localhost/a.xml", true},            {"http://[::1]:9/a.xml", true},
        {"http://morrowfen.com/a.xml", false},       {"ftp://morrowfen.com/a.xml", false},
        {"file:///etc/passwd", false},               {"https://", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Appcast::isAllowedUrl(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

TEST(Developer, VersionTextFallsBackPartByPart)
{
    // A short version that is missing falls back to "1.0", and a build given as an integer 7
    // rather than text falls back to "1".
    EXPECT_EQ(Developer::versionText(QStringLiteral("2.3"), QStringLiteral("41")), QStringLiteral("Version 2.3 (41)"));
    EXPECT_EQ(Developer::versionText(QVariant(), QStringLiteral("7")), QStringLiteral("Version 1.0 (7)"));
    EXPECT_EQ(Developer::versionText(QStringLiteral("2.3"), QVariant(7)), QStringLiteral("Version 2.3 (1)"));
    // With no arguments, the app's own short version and build number are used.
    EXPECT_EQ(Developer::versionText(), QStringLiteral("Version %1 (%2)").arg(Developer::shortVersion(), Developer::buildNumber()));
    EXPECT_EQ(Developer::mailURL().toString(), QStringLiteral("mailto:") + Developer::contactAddress() + QStringLiteral("?subject=Halvio"));
    EXPECT_EQ(Developer::appsPage().fragment(), QStringLiteral("apps"));
}

// Answers each fetch with what the test put in.
class FakeFetcher final : public AppcastFetcher
{
public:
    // Records each requested URL, then either answers at once with "answer", where nullopt plays
    // an unreachable feed, or queues the callback while hold is set.
    void fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done) override
    {
        urls.append(url);
        if (hold)
            held.push_back(std::move(done));
        else
            done(answer);
    }
    std::optional<QByteArray> answer;
    QList<QUrl> urls;
    // While set, fetches wait in held until the test answers them.
    bool hold = false;
    std::vector<std::function<void(std::optional<QByteArray>)>> held;
};

class FakeNotifier final : public UpdateNotifier
{
public:
    // Records each version and release page shown, in order.
    void showUpdate(const QString &version, const QUrl &releasePage) override { shown.append({version, releasePage}); }
    QList<std::pair<QString, QUrl>> shown;
};

class UpdateManagerTest : public ::testing::Test
{
protected:
    // Builds a manager that owns fresh fakes and keeps raw pointers to them for the test; calling
    // it again repoints both. The default feed answers build 10, the same as the default build, so
    // a check finds nothing newer.
    std::unique_ptr<UpdateManager> make(const QString &build = QStringLiteral("10"))
    {
        auto fetcher = std::make_unique<FakeFetcher>();
        auto notifier = std::make_unique<FakeNotifier>();
        this->fetcher = fetcher.get();
        this->notifier = notifier.get();
        fetcher->answer = feed(item(QStringLiteral("10"), QStringLiteral("0.3.0")));
        return std::make_unique<UpdateManager>(defaults, clock, scheduler,
                                               UpdateManager::Config {QUrl(QStringLiteral("https://morrowfen.com/appcast.xml")), build},
                                               std::move(fetcher), std::move(notifier));
    }

    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFetcher *fetcher = nullptr;
    FakeNotifier *notifier = nullptr;
};

TEST_F(UpdateManagerTest, OnlyANewerFeedIsToldAndEveryUserCheckSetsLastChecked)
{
    const struct {
        const char *name;
        std::optional<QByteArray> answer;
        bool told;
    } cases[] = {
        {"newer", feed(item(QStringLiteral("11"), QStringLiteral("0.3.1"))), true},
        {"same", feed(item(QStringLiteral("10"), QStringLiteral("0.3.0"))), false},
        {"older", feed(item(QStringLiteral("9"), QStringLiteral("0.2.9"))), false},
        {"malformed", QByteArray("<rss><channel><item>"), false},
        {"unreachable", std::nullopt, false},
    };
    // Each case builds a new manager over the same defaults, so the stored lastUpdateCheckDate is
    // removed at the end to keep the next case's lastChecked invalid.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto updates = make();
        fetcher->answer = c.answer;
        EXPECT_FALSE(updates->lastChecked().isValid());
        QSignalSpy finished(updates.get(), &UpdateManager::checkFinished);
        // Moving the clock 5 s before each check makes lastChecked equal a "now" that no earlier
        // case used.
        clock.advance(5);
        // The fake answers at once, so the check has finished before the next line: exactly one
        // checkFinished signal and any notice are already there.
        updates->checkForUpdates();
        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(updates->lastChecked(), clock.now());
        EXPECT_EQ(notifier->shown.size(), c.told ? 1 : 0);
        // Only "newer" (build 11 against 10) is shown, and availableVersion becomes its short
        // version 0.3.1. The same, older, malformed and unreachable cases leave it empty.
        EXPECT_EQ(updates->availableVersion(), c.told ? QStringLiteral("0.3.1") : QString());
        if (c.told) {
            EXPECT_EQ(notifier->shown.first().second, QUrl(QStringLiteral("https://morrowfen.com/halvio")));
        }
        defaults.removeValue(QStringLiteral("lastUpdateCheckDate"));
    }
}

TEST_F(UpdateManagerTest, ChecksOnItsOwnAtMostDailyWithoutMovingLastChecked)
{
    auto updates = make();
    // start schedules the first background check after startDelay; one second earlier nothing has
    // been fetched.
    updates->start();
    scheduler.advance(UpdateManager::startDelay - 1);
    EXPECT_TRUE(fetcher->urls.isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(fetcher->urls.size(), 1);
    // A background check leaves the "Last checked" line alone.
    EXPECT_FALSE(updates->lastChecked().isValid());
    // The next background check comes automaticInterval after the first, not earlier.
    scheduler.advance(UpdateManager::automaticInterval - 1);
    EXPECT_EQ(fetcher->urls.size(), 1);
    scheduler.advance(1);
    EXPECT_EQ(fetcher->urls.size(), 2);

    // Switched off: no timer left behind; the flag is kept for the next run.
    updates->setAutomaticallyChecks(false);
    // Switching off cancels the pending timer, and false is still written to the defaults.
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("automaticallyChecks")));

    // The next run knows when it last checked: that is its "Last checked",
    // and it waits out the rest of the day.
    updates->setAutomaticallyChecks(true);
    // The second background check ran at the clock's current time, so after a 2-hour advance the
    // new manager's lastChecked is now minus 2 hours. start then waits automaticInterval minus
    // those 2 hours.
    updates.reset();
    clock.advance(2 * 3600);
    updates = make();
    EXPECT_TRUE(updates->automaticallyChecks());
    EXPECT_EQ(updates->lastChecked(), clock.now().addSecs(-2 * 3600));
    updates->start();
    scheduler.advance(UpdateManager::automaticInterval - 2 * 3600 - 1);
    EXPECT_TRUE(fetcher->urls.isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(fetcher->urls.size(), 1);
}

TEST_F(UpdateManagerTest, FlagIsWrittenEveryTimeButNotifiesOnlyOnChange)
{
    const auto updates = make();
    QSignalSpy changed(updates.get(), &UpdateManager::automaticallyChecksChanged);
    // The stored flag is removed first, so setAutomaticallyChecks(true) is shown to write even
    // when the value does not change. The signal fires only for the two real changes that follow.
    defaults.removeValue(QStringLiteral("automaticallyChecks"));
    updates->setAutomaticallyChecks(true);
    EXPECT_TRUE(defaults.hasStoredValue(QStringLiteral("automaticallyChecks")));
    EXPECT_EQ(changed.size(), 0);
    updates->setAutomaticallyChecks(false);
    updates->setAutomaticallyChecks(true);
    EXPECT_EQ(changed.size(), 2);

    // Nothing runs until start, and nothing at all without it.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(UpdateManagerTest, ABurstOfChecksReadsTheFeedOnce)
{
    const auto updates = make();
    fetcher->answer = feed(item(QStringLiteral("11"), QStringLiteral("0.3.1")));
    // hold keeps the first fetch open. The 999 checks made while it is in flight start no new
    // fetch, but each still moves lastChecked to the current clock time. Answering the held
    // callback then finishes once and notifies once.
    fetcher->hold = true;
    QSignalSpy finished(updates.get(), &UpdateManager::checkFinished);
    for (int i = 0; i < 1000; ++i) {
        clock.advance(0.001);
        updates->checkForUpdates();
    }
    ASSERT_EQ(fetcher->urls.size(), 1);
    EXPECT_EQ(updates->lastChecked(), clock.now());

    auto done = std::move(fetcher->held.front());
    fetcher->held.clear();
    done(fetcher->answer);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(notifier->shown.size(), 1);
    // Once it has come back, the next check reads the feed again.
    updates->checkForUpdates();
    EXPECT_EQ(fetcher->urls.size(), 2);
}

TEST_F(UpdateManagerTest, AnUnsafeFeedAddressIsNeverFetched)
{
    auto fetcher = std::make_unique<FakeFetcher>();
    FakeFetcher *seen = fetcher.get();
    // A plain-http feed address on a non-loopback host is never fetched, yet the user check still
    // sets lastChecked.
    UpdateManager updates(defaults, clock, scheduler, {QUrl(QStringLiteral("http://morrowfen.com/appcast.xml")), QStringLiteral("1")},
                          std::move(fetcher));
    updates.checkForUpdates();
    EXPECT_TRUE(seen->urls.isEmpty());
    EXPECT_TRUE(updates.lastChecked().isValid());
}

} // namespace
