// Alert rules, the banner texts, the banner reader on a fake message source
// and the manual scheduler, and the alert manager.
#include "alerts/AlertHighlight.h"
#include "alerts/AlertManager.h"
#include "alerts/AlertRule.h"
#include "alerts/NotificationBannerReader.h"
#include "alerts/NotificationSource.h"
#include "alerts/NotificationText.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "support/FakeFeedback.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <deque>

namespace {
std::string str(const QString &s)
{
    // Gives a std::string, which gtest compares with const char* by content and prints readably.
    return s.toStdString();
}

AlertRule rule(const QString &keywords, AlertRule::Mode mode = AlertRule::Mode::any, bool enabled = true)
{
    // Every call makes a new random id, so two rules built from the same keywords still differ.
    return {QUuid::createUuid(), keywords, mode, enabled};
}

// --- matching -------------------------------------------------------------------

TEST(AlertRule, TermsSplitAtCommasOnly)
{
    // Terms are trimmed, including newlines, and empty terms are dropped. Case and duplicates are
    // kept, as the "A,a,A" row shows.
    EXPECT_EQ(rule(QStringLiteral("urgent, call me,, deploy failed ")).terms(),
        (QStringList {QStringLiteral("urgent"), QStringLiteral("call me"), QStringLiteral("deploy failed")}));
    EXPECT_EQ(rule(QStringLiteral(" , ,\n,")).terms(), QStringList());
    EXPECT_EQ(
        rule(QStringLiteral("A,a,A")).terms(), (QStringList {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("A")}));
}

TEST(AlertRule, MatchesWholeWordsIgnoringCaseButNotAccents)
{
    using M = AlertRule::Mode;
    // Matching ignores case but keeps accents: "URGENT" matches and "Été" matches "été", but
    // "Ürgent" and "ete" do not. Terms match whole words only, with digits and CJK counting as
    // word characters: "urgent2" and "日本語" fail, while "日本." matches. Regex symbols are literal,
    // so "a.b" does not match "axb". all mode needs every term. Matched terms come back in rule
    // order with duplicates. A disabled rule or one with no terms gives no match.
    const struct {
        const char *keywords;
        M mode;
        bool enabled;
        const char *text;
        std::optional<QStringList> expected;
    } cases[] = {
        {"urgent", M::any, true, "it's urgent", QStringList {QStringLiteral("urgent")}},
        {"urgent", M::any, true, "URGENT!", QStringList {QStringLiteral("urgent")}},
        {"urgent", M::any, true, "reply urgently", std::nullopt},
        {"urgent", M::any, true, "nonurgent", std::nullopt},
        {"urgent", M::any, true, "urgent2", std::nullopt},
        {"urgent", M::any, true, "Ürgent urgentß", std::nullopt},
        {"urgent, call me", M::any, true, "Call me back", QStringList {QStringLiteral("call me")}},
        {"urgent, call me", M::all, true, "Call me back", std::nullopt},
        {"urgent, call me", M::all, true, "Urgent: call me", QStringList {QStringLiteral("urgent"), QStringLiteral("call me")}},
        {"urgent, urgent", M::any, true, "urgent", QStringList {QStringLiteral("urgent"), QStringLiteral("urgent")}},
        {"1+1", M::any, true, "is 1+1 two?", QStringList {QStringLiteral("1+1")}},
        {"1+1", M::any, true, "11", std::nullopt},
        {"a.b", M::any, true, "a.b", QStringList {QStringLiteral("a.b")}},
        {"a.b", M::any, true, "axb", std::nullopt},
        {"(x|y)*", M::any, true, "(x|y)* literally", QStringList {QStringLiteral("(x|y)*")}},
        {"Été", M::any, true, "bel été", QStringList {QStringLiteral("Été")}},
        {"Été", M::any, true, "ete", std::nullopt},
        {"日本", M::any, true, "日本語", std::nullopt},
        {"日本", M::any, true, "東京, 日本.", QStringList {QStringLiteral("日本")}},
        {"urgent", M::any, false, "urgent", std::nullopt},
        {" , ,", M::any, true, " , ,", std::nullopt},
        {"", M::all, true, "anything", std::nullopt},
    };
    for (const auto &c : cases) {
        const AlertRule r = rule(QString::fromUtf8(c.keywords), c.mode, c.enabled);
        SCOPED_TRACE(std::string(c.keywords) + " / " + c.text);
        EXPECT_EQ(r.matches(QString::fromUtf8(c.text)), c.expected);
    }
}

// --- highlighting ----------------------------------------------------------------

TEST(AlertHighlight, MarksEveryOccurrenceIgnoringCaseAndAccents)
{
    using R = AlertHighlight::Range;
    const struct {
        const char *text;
        QStringList terms;
        QList<R> expected;
    } cases[] = {
        {"Deploy FAILED on main", {QStringLiteral("deploy failed")}, {R {0, 13}}},
        {"ete, ÉTÉ and Ete", {QStringLiteral("été")}, {R {0, 3}, R {5, 3}, R {13, 3}}},
        {"e\u0301te", {QStringLiteral("ete")}, {R {0, 4}}},
        {"urgently, nonurgent", {QStringLiteral("urgent")}, {R {0, 6}, R {13, 6}}},
        {"aaaa", {QStringLiteral("aa")}, {R {0, 4}}},
        {"call me now", {QStringLiteral("call me"), QStringLiteral("me now")}, {R {0, 11}}},
        {"nothing", {QStringLiteral("x"), QStringLiteral(" ")}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AlertHighlight::ranges(QString::fromUtf8(c.text), c.terms), c.expected);
    }
    // Ranges index the raw text: {3, 6} covers "urgent" after "<b>". The output escapes the text's
    // HTML and wraps each range in the given open and close strings.
    EXPECT_EQ(AlertHighlight::markup(QStringLiteral("<b>urgent</b> & co"), {R {3, 6}}, QStringLiteral("["), QStringLiteral("]")),
        QStringLiteral("&lt;b&gt;[urgent]&lt;/b&gt; &amp; co"));
}

// --- banner texts ----------------------------------------------------------------

TEST(NotificationText, StripsMarkupAndDecodesEntities)
{
    // Tags are removed and link text is kept. An image becomes its alt text and br becomes a
    // newline. Named and numeric entities decode, including one past the BMP. Bare < and > that
    // form no tag stay. An unknown entity, a lone &, a surrogate code point and an out-of-range
    // number stay literal, and an unterminated tag is kept as text.
    const struct {
        const char *body;
        const char *expected;
    } cases[] = {
        {"<b>Deploy</b> <i>failed</i> on <u>main</u>", "Deploy failed on main"},
        {"see <a href=\"https://x/?a=1&amp;b=2\">the log</a>", "see the log"},
        {"Tom &amp; Jerry &lt;3 &quot;hi&quot; &apos;x&apos; &#233;&#x1F600;", "Tom & Jerry <3 \"hi\" 'x' é😀"},
        {"<img src=\"a.png\" alt=\"[pic]\"/> done", "[pic] done"},
        {"line<br/>next", "line\nnext"},
        {"a < b and c > d", "a < b and c > d"},
        {"&bogus; & &#xD800; &#99999999;", "&bogus; & &#xD800; &#99999999;"},
        {"<b unterminated", "<b unterminated"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(str(NotificationText::stripMarkup(QString::fromUtf8(c.body))), c.expected);
    }
}

TEST(NotificationText, BannerTakesSummaryThenBodyLines)
{
    // The fields are app name, summary, body, and whether the body is markup. The summary comes
    // first and then the body lines, all trimmed. Empty lines and repeated texts are dropped:
    // "Mom" and the stripped "<b>Call me</b>" repeat earlier texts, which leaves Mom, Call me,
    // soon.
    std::optional<NotificationBanner> banner = NotificationText::banner({QStringLiteral(" Messages "), QStringLiteral(" Mom "),
        QStringLiteral("Mom\n  Call me  \n\n<b>Call me</b>\nsoon"), true});
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->appName, QStringLiteral("Messages"));
    EXPECT_EQ(banner->texts, (QStringList {QStringLiteral("Mom"), QStringLiteral("Call me"), QStringLiteral("soon")}));
    // fullText is the app name followed by the texts, joined by spaces.
    EXPECT_EQ(banner->fullText(), QStringLiteral("Messages Mom Call me soon"));

    // No app name; plain bodies keep what looks like markup; at most 12 texts.
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines.append(QStringLiteral("<b>%1</b>").arg(i));
    // The markup flag is false, so "<b>0</b>" stays as it is. The summary and 20 lines make 21
    // candidates, cut to 12, and texts[1] is the first body line.
    banner = NotificationText::banner({QString(), QStringLiteral("t"), lines.join(u'\n'), false});
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->appName);
    EXPECT_EQ(banner->texts.size(), 12);
    EXPECT_EQ(banner->texts.at(1), QStringLiteral("<b>0</b>"));
    // With no app name, fullText is the texts alone.
    EXPECT_EQ(banner->fullText(), banner->texts.join(u' '));

    // A blank summary and a body that strips to nothing give no banner at all.
    EXPECT_FALSE(NotificationText::banner({QStringLiteral("app"), QStringLiteral("  "), QStringLiteral("<i></i>\n"), true}));
}

// --- the reader --------------------------------------------------------------------

class FakeSource final : public NotificationSource
{
public:
    // start and stop mirror the reader's monitoring flag, and running lets tests check that the
    // reader started or stopped its source.
    void start() override
    {
        running = true;
        setMonitoring(true);
    }
    void stop() override
    {
        running = false;
        setMonitoring(false);
    }

    // A notify call answered with the given id.
    void show(quint32 id, const QString &summary, const QString &body = {}, qint32 timeoutMs = 0, quint32 replaces = 0)
    {
        // Sends a notify call and then its reply, matched by peer and serial. The new id comes
        // only in the reply, while call.id carries the id being replaced (0 for none). As used
        // below, a timeout of -1 takes the default expiry and 0 never expires.
        NotificationMessage call;
        call.kind = NotificationMessage::Kind::notify;
        call.peer = QStringLiteral(":1.7");
        // Pre-incrementing gives every call a distinct, nonzero serial.
        call.serial = ++serial;
        call.appName = QStringLiteral("chat");
        call.id = replaces;
        call.summary = summary;
        call.body = body;
        call.expireTimeout = timeoutMs;
        deliver(call);
        NotificationMessage reply;
        reply.kind = NotificationMessage::Kind::notifyReply;
        reply.peer = call.peer;
        reply.serial = call.serial;
        reply.id = id;
        deliver(reply);
    }
    void close(quint32 id)
    {
        // A close message carries only the id of the notification that left the screen.
        NotificationMessage message;
        message.kind = NotificationMessage::Kind::closed;
        message.id = id;
        deliver(message);
    }
    void send(const NotificationMessage &message) { deliver(message); }

    bool running = false;
    quint32 serial = 0;
};

struct ReaderFixture {
    ManualClock clock;
    ManualScheduler scheduler {clock};
    // Created before the reader in declaration order, so the reader's initializer can take
    // ownership through unique_ptr; the raw pointer stays for driving the source.
    FakeSource *source = new FakeSource;
    // Passes read at once unless held.
    bool hold = false;
    std::deque<std::function<void()>> held;
    // The runner receives a pass's work and its completion. job runs the work and hands its result
    // to done, either at once or, while hold is set, later when a test calls it, so tests control
    // when a pass finishes.
    NotificationBannerReader reader {std::unique_ptr<NotificationSource>(source), clock, scheduler, [this](auto work, auto done) {
                                         auto job = [work = std::move(work), done = std::move(done)] { done(work()); };
                                         if (hold)
                                             held.push_back(std::move(job));
                                         else
                                             job();
                                     }};
    QStringList reported;

    ReaderFixture()
    {
        // Records each banner as its texts joined by '|', one entry per report.
        reader.onBanner = [this](const NotificationBanner &banner) { reported.append(banner.texts.join(u'|')); };
    }
    // Started, with the baseline pass done.
    void started()
    {
        reader.start();
        // The first pass after start is the baseline, which records what is present and reports
        // nothing.
        scheduler.advance(NotificationBannerReader::passDelay);
        ASSERT_TRUE(reader.hasBaseline());
    }
    void pass() { scheduler.advance(NotificationBannerReader::passDelay); }
};

TEST(BannerReader, ReportsANewNotificationOnceShortlyAfterItArrives)
{
    ReaderFixture f;
    f.started();
    EXPECT_TRUE(f.source->running);
    EXPECT_TRUE(f.reader.isMonitoring());
    // No tasks are pending while nothing is on screen.
    EXPECT_EQ(f.scheduler.pendingCount(), 0) << "nothing runs while no notification is on screen";

    // -1 takes the default expiry. The report comes exactly passDelay after arrival: not at 0.01 s
    // before it, but at passDelay.
    f.source->show(3, QStringLiteral("Mom"), QStringLiteral("Call me"), -1);
    EXPECT_TRUE(f.reported.isEmpty());
    f.scheduler.advance(NotificationBannerReader::passDelay - 0.01);
    EXPECT_TRUE(f.reported.isEmpty());
    f.scheduler.advance(0.01);
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("Mom|Call me")});

    // It stays on screen, and other arrivals do not report it again.
    f.source->show(4, QStringLiteral("Other"));
    // "Other" has a timeout of 0 and never expires. Mom is not reported a second time.
    f.pass();
    EXPECT_EQ(f.reported, (QStringList {QStringLiteral("Mom|Call me"), QStringLiteral("Other")}));

    // The server's default timeout takes it off screen after 5 s; "never" stays.
    EXPECT_EQ(f.reader.onScreenCount(), 2);
    // After defaultExpiry, id 3 leaves and id 4 stays; closing id 4 empties the screen and leaves
    // no pending task.
    f.scheduler.advance(NotificationBannerReader::defaultExpiry);
    EXPECT_EQ(f.reader.onScreenCount(), 1);
    f.source->close(4);
    EXPECT_EQ(f.reader.onScreenCount(), 0);
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
}

TEST(BannerReader, ANotificationGoneBeforeThePassIsStillReportedOnce)
{
    const struct {
        const char *name;
        std::function<void(ReaderFixture &)> gone;
    } cases[] = {
        {"closed", [](ReaderFixture &f) { f.source->close(5); }},
        {"expired", [](ReaderFixture &f) { f.scheduler.advance(0.1); }},
        {"replaced", [](ReaderFixture &f) { f.source->show(5, QStringLiteral("second"), {}, 0, 5); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderFixture f;
        f.started();
        f.source->show(5, QStringLiteral("first"), {}, 100);
        c.gone(f);
        f.pass();
        // "first" is reported exactly once, and the two extra passes do not report it again.
        EXPECT_EQ(f.reported.count(QStringLiteral("first")), 1) << str(f.reported.join(u','));
        f.pass();
        f.pass();
        EXPECT_EQ(f.reported.count(QStringLiteral("first")), 1);
    }
}

TEST(BannerReader, BaselineCrowdsAndTheSeenExpiry)
{
    ReaderFixture f;
    // Heard before the baseline pass: recorded, never reported.
    f.reader.start();
    // Shown before the baseline pass, it is recorded but never reported; "later", shown after the
    // baseline, is reported.
    f.source->show(1, QStringLiteral("early"));
    f.pass();
    EXPECT_TRUE(f.reported.isEmpty());
    f.source->show(2, QStringLiteral("later"));
    f.pass();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("later")});

    // With two on screen, two more make four at once: recorded, none reported,
    // and not reported later either.
    f.source->show(3, QStringLiteral("c"));
    // Two more on top of the two on screen make four at once. They are recorded as seen but none
    // is reported, and "c" shown again as id 5 stays unreported.
    f.source->show(4, QStringLiteral("d"));
    f.pass();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("later")});
    for (quint32 id : {1u, 2u, 3u, 4u})
        f.source->close(id);
    f.source->show(5, QStringLiteral("c"));
    f.pass();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("later")});

    // The same text is reported again only once 600 s passed since it was first seen.
    f.source->close(5);
    // 300 s after "later" was first seen, showing it again reports nothing.
    f.clock.advance(300);
    f.source->show(6, QStringLiteral("later"));
    f.pass();
    EXPECT_EQ(f.reported.size(), 1);
    f.source->close(6);
    // This advance, with the pass delays between, puts id 7 more than 600 s after "later" was
    // first seen, so it is reported a second time.
    f.clock.advance(300 - 2 * NotificationBannerReader::passDelay);
    f.source->show(7, QStringLiteral("later"));
    f.pass();
    EXPECT_EQ(f.reported, (QStringList {QStringLiteral("later"), QStringLiteral("later")}));

    // After stop and start the first pass reports nothing, even what is new.
    f.reader.stop();
    // stop stops the source and cancels pending passes; id 8 arrives while the reader is stopped.
    EXPECT_FALSE(f.source->running);
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    f.source->show(8, QStringLiteral("ignored while stopped"));
    f.reader.start();
    f.source->show(9, QStringLiteral("new"));
    f.pass();
    // The first pass after start is a baseline again, so "new" is recorded but not reported.
    EXPECT_EQ(f.reported.size(), 2);
    f.source->show(10, QStringLiteral("newer"));
    f.pass();
    EXPECT_EQ(f.reported.last(), QStringLiteral("newer"));
    // "newer" comes after the new baseline and is reported, while id 8 from the stopped time never
    // appears.
    EXPECT_FALSE(f.reported.contains(QStringLiteral("ignored while stopped")));
}

TEST(BannerReader, APassDueWhileOneIsReadingWaitsForIt)
{
    ReaderFixture f;
    f.started();
    f.hold = true;
    f.source->show(1, QStringLiteral("one"));
    f.pass();
    // The pass's work is held, so the reader counts as scanning with one job queued.
    ASSERT_TRUE(f.reader.isScanning());
    ASSERT_EQ(f.held.size(), 1u);

    f.source->show(2, QStringLiteral("two"));
    f.pass();
    f.reader.scan();
    // Neither the scheduled pass nor an explicit scan starts a second read while one is in
    // progress.
    EXPECT_EQ(f.held.size(), 1u) << "never two passes at once";

    f.hold = false;
    // Running the held job finishes the first pass, which reports "one"; "two" arrived later and
    // is left for the next pass.
    f.held.front()();
    f.held.pop_front();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("one")});
    f.pass(); // what arrived meanwhile is read next
    EXPECT_EQ(f.reported, (QStringList {QStringLiteral("one"), QStringLiteral("two")}));
}

TEST(BannerReader, StopDuringAPassOnlyRecordsAndCountsAsTheBaseline)
{
    ReaderFixture f;
    f.started();
    f.hold = true;
    f.source->show(1, QStringLiteral("in flight"));
    f.pass();
    f.reader.stop();
    // stop drops the baseline while the pass is still in flight.
    EXPECT_FALSE(f.reader.hasBaseline());
    // The finishing pass only records and reports nothing, yet it becomes the baseline. After the
    // restart the first pass is therefore not a baseline, and "after" is reported.
    f.held.front()();
    EXPECT_TRUE(f.reported.isEmpty());
    EXPECT_TRUE(f.reader.hasBaseline());

    f.hold = false;
    f.reader.start();
    f.source->show(2, QStringLiteral("after"));
    f.pass();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("after")});
}

TEST(BannerReader, GnomeNotificationsErrorsAndFloods)
{
    ReaderFixture f;
    f.started();
    NotificationMessage add;
    // A GNOME notification is keyed by gtkId. Its body is not taken as markup, so the tags stay in
    // the report. gtkRemove takes it off screen at once.
    add.kind = NotificationMessage::Kind::gtkAdd;
    add.appName = QStringLiteral("org.gnome.Evolution");
    add.gtkId = QStringLiteral("mail-1");
    add.summary = QStringLiteral("New mail");
    add.body = QStringLiteral("<b>not markup</b>");
    f.source->send(add);
    f.pass();
    EXPECT_EQ(f.reported, QStringList {QStringLiteral("New mail|<b>not markup</b>")});
    NotificationMessage remove = add;
    remove.kind = NotificationMessage::Kind::gtkRemove;
    f.source->send(remove);
    EXPECT_EQ(f.reader.onScreenCount(), 0);

    // A call the server refused was never on screen.
    NotificationMessage call;
    call.kind = NotificationMessage::Kind::notify;
    call.peer = QStringLiteral(":1.9");
    call.serial = 77;
    call.summary = QStringLiteral("refused");
    call.expireTimeout = 0;
    f.source->send(call);
    NotificationMessage error;
    error.kind = NotificationMessage::Kind::notifyReply;
    error.peer = call.peer;
    error.serial = call.serial;
    // The reply with ok false refuses the call. The notification never counts as on screen and is
    // never reported.
    error.ok = false;
    f.source->send(error);
    f.pass();
    EXPECT_EQ(f.reader.onScreenCount(), 0);
    EXPECT_FALSE(f.reported.contains(QStringLiteral("refused")));

    // A flood of notifications that never expire keeps bounded numbers.
    for (quint32 i = 0; i < 2000; ++i) {
        // 2000 notifications with no timeout, and a pass every 100 of them. The counts of tracked
        // and seen notifications stop at their caps.
        f.source->show(100 + i, QStringLiteral("flood %1").arg(i));
        if (i % 100 == 0)
            f.pass();
    }
    f.pass();
    EXPECT_EQ(f.reader.onScreenCount(), NotificationBannerReader::maxTracked);
    EXPECT_EQ(f.reader.seenCount(), NotificationBannerReader::maxSeen);
}

// --- the manager ---------------------------------------------------------------------

struct ManagerFixture {
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    // Built last, from the members above. make gives a fresh manager over the same defaults, so
    // tests check what was saved by reading it back; the null source means no banner reader runs.
    std::unique_ptr<AlertManager> manager = make();

    std::unique_ptr<AlertManager> make()
    {
        return std::make_unique<AlertManager>(&settings, &defaults, clock, scheduler, feedback, nullptr);
    }
    void setRules(const QList<AlertRule> &rules)
    {
        manager->setRules(rules);
        // save writes the rules to defaults, where a manager made later reads them.
        manager->save();
    }
    static NotificationBanner banner(std::optional<QString> app, QStringList texts) { return {std::move(app), std::move(texts)}; }
};

TEST(AlertManager, FirstMatchingRuleRaisesTheAlert)
{
    ManagerFixture f;
    // The first rule is disabled and the second does not match. The third, in all mode, finds
    // Deploy and FAILED in one text and main in another, and it wins over the fourth by coming
    // first. Matched terms keep the rule's spelling.
    f.setRules({rule(QStringLiteral("deploy"), AlertRule::Mode::any, false), rule(QStringLiteral("nothing here")),
        rule(QStringLiteral("Deploy, failed, main"), AlertRule::Mode::all), rule(QStringLiteral("deploy"))});
    f.manager->handle(ManagerFixture::banner(
        QStringLiteral("CI"), {QStringLiteral("Build"), QStringLiteral("Deploy FAILED"), QStringLiteral("on main")}));
    std::optional<NotchAlert> alert = f.manager->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->id.isNull());
    EXPECT_EQ(alert->appName, QStringLiteral("CI"));
    // The title is the first text, and the body is the rest joined by spaces.
    EXPECT_EQ(alert->title, QStringLiteral("Build"));
    EXPECT_EQ(alert->body, QStringLiteral("Deploy FAILED on main"));
    EXPECT_EQ(alert->matchedTerms, (QStringList {QStringLiteral("Deploy"), QStringLiteral("failed"), QStringLiteral("main")}));

    // A rule may name the app; a single text gives an empty body.
    f.setRules({rule(QStringLiteral("messages"))});
    // "messages" matches only the app name "Messages", so the app name is part of the text that is
    // searched.
    f.manager->handle(ManagerFixture::banner(QStringLiteral("Messages"), {QStringLiteral("hi")}));
    alert = f.manager->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("hi"));
    EXPECT_EQ(alert->body, QString());

    // No match, or alerts switched off: nothing new.
    f.manager->dismiss();
    // This one matches no rule, and the next arrives with alerts turned off; neither raises an
    // alert.
    f.manager->handle(ManagerFixture::banner(std::nullopt, {QStringLiteral("nothing to see")}));
    f.settings.setNotificationAlertsEnabled(false);
    f.manager->handle(ManagerFixture::banner(QStringLiteral("Messages"), {QStringLiteral("hi")}));
    EXPECT_FALSE(f.manager->currentAlert());
}

TEST(AlertManager, AnAlertStaysSevenSecondsFromTheLatestAndSoundsBySettings)
{
    ManagerFixture f;
    QSignalSpy changes(f.manager.get(), &AlertManager::currentAlertChanged);
    // The second alert arrives at 5 and replaces the first, and the alert lasts 7 s from it, until
    // 12. It is still there at 11.9 and gone at 12. The change signal fires three times: for the
    // two presents and the clearing. Each present taps once and plays "Glass" once.
    f.manager->present(AlertManager::previewAlert());
    f.scheduler.advance(5);
    const NotchAlert second = AlertManager::previewAlert();
    f.manager->present(second);
    EXPECT_EQ(f.manager->currentAlert(), second);
    f.scheduler.advance(6.9);
    EXPECT_TRUE(f.manager->currentAlert());
    f.scheduler.advance(0.1);
    EXPECT_FALSE(f.manager->currentAlert());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(f.feedback.taps, 2);
    EXPECT_EQ(f.feedback.sounds, (QStringList {QStringLiteral("Glass"), QStringLiteral("Glass")}));

    // A dismissal cancels the timer; the tap and the sound follow their own settings.
    const struct {
        bool haptics;
        bool sound;
    } settings[] = {{false, true}, {true, false}, {false, false}};
    for (const auto &s : settings) {
        SCOPED_TRACE(std::to_string(s.haptics) + std::to_string(s.sound));
        ManagerFixture g;
        g.settings.setHapticsEnabled(s.haptics);
        g.settings.setAlertSoundEnabled(s.sound);
        // The tap and the sound each follow their own setting. dismiss clears the alert and
        // cancels its timer, so no task is left pending.
        g.manager->presentPreview();
        EXPECT_EQ(g.feedback.taps, s.haptics ? 1 : 0);
        EXPECT_EQ(g.feedback.sounds.size(), s.sound ? 1 : 0);
        g.manager->dismiss();
        EXPECT_FALSE(g.manager->currentAlert());
        EXPECT_EQ(g.scheduler.pendingCount(), 0);
    }
}

TEST(AlertManager, RuleEditsAreSavedAndRestoredInOrder)
{
    ManagerFixture f;
    // addRule appends an empty, enabled, any-mode rule.
    f.manager->addRule();
    f.manager->addRule();
    f.manager->addRule();
    QList<AlertRule> rules = f.manager->rules();
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules.at(0).keywords, QString());
    EXPECT_EQ(rules.at(0).mode, AlertRule::Mode::any);
    EXPECT_TRUE(rules.at(0).isEnabled);
    rules[1].keywords = QStringLiteral("urgent, call me");
    rules[1].mode = AlertRule::Mode::all;
    rules[1].isEnabled = false;
    // update and remove find rules by id. The rule with a new random id matches none and changes
    // nothing.
    f.manager->update(rules.at(1));
    f.manager->remove(rules.at(0));
    f.manager->update(rule(QStringLiteral("unknown id")));
    rules.removeFirst();
    EXPECT_EQ(f.manager->rules(), rules);

    // The stored form: an array of objects with exactly the four keys.
    const QJsonArray stored = QJsonDocument::fromJson(f.defaults.dataValue(QStringLiteral("alertRules"))).array();
    ASSERT_EQ(stored.size(), 2);
    // QJsonObject lists keys in sorted order, so this also shows the object has no other keys. The
    // mode is stored as its name, and the id as a 36-character UUID without braces.
    EXPECT_EQ(stored.at(0).toObject().keys(),
        (QStringList {QStringLiteral("id"), QStringLiteral("isEnabled"), QStringLiteral("keywords"), QStringLiteral("mode")}));
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("mode")).toString(), QStringLiteral("all"));
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("id")).toString().size(), 36);

    // A fresh manager reads the same rules, in the same order.
    EXPECT_EQ(f.make()->rules(), rules);

    // The views' edits by id text reach the same place; bad values change nothing.
    const QString first = rules.at(0).id.toString(QUuid::WithoutBraces);
    f.manager->updateRule(first, QStringLiteral("x"), QStringLiteral("any"), true);
    // "some" is not a mode, so this update is ignored and the keywords stay "x"; removing "nope"
    // matches no id.
    f.manager->updateRule(first, QStringLiteral("y"), QStringLiteral("some"), true);
    f.manager->removeRule(rules.at(1).id.toString(QUuid::WithoutBraces));
    f.manager->removeRule(QStringLiteral("nope"));
    ASSERT_EQ(f.make()->rules().size(), 1);
    EXPECT_EQ(f.make()->rules().at(0).keywords, QStringLiteral("x"));
}

TEST(AlertManager, UnreadableStoredRulesGiveNoneAndTheNextChangeReplacesThem)
{
    // Any flaw rejects the whole stored list: bad JSON, an object instead of an array, an unknown
    // mode, a missing key, a bad id, a wrong type, one bad entry among good ones, data over
    // maxStoredSize, or a string instead of bytes. The next change then saves over it, and a fresh
    // manager reads what was saved.
    const QByteArray good = R"({"id":"2b0c7c56-4f57-4f0e-9b7a-0a4c1b9d1e11","keywords":"k","mode":"any","isEnabled":true})";
    const struct {
        const char *name;
        QVariant stored;
    } cases[] = {
        {"not JSON", QByteArray("[{")},
        {"an object", QByteArray(good)},
        {"unknown mode",
            QByteArray(R"([{"id":"2b0c7c56-4f57-4f0e-9b7a-0a4c1b9d1e11","keywords":"k","mode":"some","isEnabled":true}])")},
        {"missing key", QByteArray(R"([{"id":"2b0c7c56-4f57-4f0e-9b7a-0a4c1b9d1e11","keywords":"k","mode":"any"}])")},
        {"bad id", QByteArray(R"([{"id":"nope","keywords":"k","mode":"any","isEnabled":true}])")},
        {"wrong type",
            QByteArray(R"([{"id":"2b0c7c56-4f57-4f0e-9b7a-0a4c1b9d1e11","keywords":1,"mode":"any","isEnabled":true}])")},
        {"one bad of two", QByteArray("[" + good + ",7]")},
        {"too large", QByteArray("[" + good + "]" + QByteArray(AlertManager::maxStoredSize, ' '))},
        {"a string", QStringLiteral("[]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManagerFixture f;
        f.defaults.setValue(QStringLiteral("alertRules"), c.stored);
        const auto manager = f.make();
        EXPECT_TRUE(manager->rules().isEmpty());
        manager->addRule();
        EXPECT_EQ(f.make()->rules(), manager->rules());
    }
    ManagerFixture f;
    // The same good record in an array loads as one rule, so each failure above comes from its own
    // change.
    f.defaults.setValue(QStringLiteral("alertRules"), QByteArray("[" + good + "]"));
    ASSERT_EQ(f.make()->rules().size(), 1);
}

TEST(AlertManager, ReportedBannersReachTheRulesOnlyWhileAlertsAreOn)
{
    ManualClock clock;
    ManualScheduler scheduler {clock};
    MemoryDefaults defaults;
    AppSettings settings {defaults};
    FakeFeedback feedback;
    auto *source = new FakeSource;
    // The source goes through the manager into its own banner reader, and banners reported by the
    // reader are checked against the rules.
    AlertManager manager(&settings, &defaults, clock, scheduler, feedback, std::unique_ptr<NotificationSource>(source));
    manager.setRules({rule(QStringLiteral("urgent"))});
    NotificationBannerReader *reader = manager.bannerReader();
    // Passes run on the reader's own queue here: wait for them.
    auto settle = [&] {
        // Advances to the pass and waits for the reader's queue to finish it.
        scheduler.advance(NotificationBannerReader::passDelay);
        ASSERT_TRUE(waitUntil([&] { return !reader->isScanning(); }));
    };
    reader->start();
    settle();
    ASSERT_TRUE(reader->hasBaseline());
    source->show(1, QStringLiteral("Mom"), QStringLiteral("it's <b>urgent</b>"));
    settle();
    ASSERT_TRUE(manager.currentAlert());
    // The reported body was markup, and the alert body has its tags removed.
    EXPECT_EQ(manager.currentAlert()->body, QStringLiteral("it's urgent"));

    manager.dismiss();
    settings.setNotificationAlertsEnabled(false);
    source->show(2, QStringLiteral("urgent again"));
    settle();
    // With alerts turned off, a banner that matches raises no alert.
    EXPECT_FALSE(manager.currentAlert());
}
} // namespace
