// The alert views in an offscreen window over an alert manager in known
// states: what they show, and what taps and typing do to the manager.
#include "alerts/AlertManager.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "support/FakeFeedback.h"
#include "support/TestUtil.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>


namespace {
// Each test gets a fresh fixture, so the manager starts with no alert and no rules. Members are
// built in declaration order, so each one follows the services it is given. The window is declared
// last, so it is destroyed first, before the engine and the manager it is bound to.
class AlertViewsTest : public ::testing::Test
{
protected:
    // A window 420 wide holding one view of the Halvio module.
    QQuickItem *show(const QString &type)
    {
        QQmlComponent component(&engine);
        // The source is a Window with the requested view type put in for %1, placed at (10,10) and
        // 400 wide, with its alerts bound to the window's required alerts property. The view alias
        // is how the caller reaches the view afterwards.
        component.setData(QStringLiteral("import QtQuick\nimport Halvio\n"
                                         "Window { id: w; width: 420; height: 200; visible: true; color: 'black'\n"
                                         "  property alias view: view\n"
                                         "  required property AlertManager alerts\n"
                                         "  %1 { id: view; x: 10; y: 10; width: 400; alerts: w.alerts } }\n")
                              .arg(type)
                              .toUtf8(),
            QUrl());
        // EXPECT is used because gtest's ASSERT can only appear in functions returning void. A
        // failure is recorded here, and the null return lets each test's own ASSERT_TRUE stop it.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The required alerts property can only be filled at creation, so the manager's address
        // goes in as an initial property. The unique_ptr owns the window, and the window is
        // deleted with the fixture.
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({{QStringLiteral("alerts"), QVariant::fromValue(&manager)}})));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window)
            return nullptr;
        // Waiting for exposure means the window is on screen before the tests send mouse and key
        // events to it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window->property("view").value<QQuickItem *>();
    }

    // Searches items (delegates included) and plain children by object name.
    static QObject *find(QObject *object, const QString &name)
    {
        // This is a depth-first search that returns the first match, checking the object itself
        // before its children.
        if (object->objectName() == name)
            return object;
        QObjectList children = object->children();
        // Items such as delegates can be visual children of an item without being its QObject
        // children, so childItems are added to the list. An object found in both lists is searched
        // twice, which changes nothing.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *childItem : item->childItems())
                children.append(childItem);
        }
        for (QObject *child : std::as_const(children)) {
            if (QObject *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    static QObject *child(QObject *view, const char *name)
    {
        // When the name is missing, a failure naming it is recorded and null is returned.
        QObject *object = find(view, QString::fromLatin1(name));
        EXPECT_TRUE(object) << name;
        return object;
    }

    void present(const QString &title, const QString &body, const QStringList &terms)
    {
        // Every alert gets a fresh id and the app name "CI", so presenting the same title twice
        // still gives two distinct alerts.
        manager.present({QUuid::createUuid(), QStringLiteral("CI"), title, body, terms});
    }

    MemoryDefaults defaults;
    AppSettings settings {defaults};
    ManualClock clock;
    ManualScheduler scheduler {clock};
    FakeFeedback feedback;
    // Presenting an alert puts its dismissal timer on this manual scheduler, and the tests read it
    // back through pendingCount.
    AlertManager manager {&settings, &defaults, clock, scheduler, feedback, nullptr};
    ViewEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(AlertViewsTest, ChipShowsTheFirstMatchedTermOnly)
{
    QQuickItem *chip = show(QStringLiteral("AlertKeywordChip"));
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isVisible());
    present(QStringLiteral("t"), {}, {QStringLiteral("Deploy"), QStringLiteral("failed")});
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(child(chip, "term")->property("text").toString(), QStringLiteral("Deploy"));
    EXPECT_EQ(chip->height(), 18);
    // A later alert replaces the current one, and with no terms the chip hides again.
    present(QStringLiteral("t"), {}, {});
    EXPECT_FALSE(chip->isVisible());
}

TEST_F(AlertViewsTest, BannerHighlightsTheTermsAndATapDismisses)
{
    QQuickItem *content = show(QStringLiteral("AlertBannerContent"));
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->isVisible());
    // The lowercase term matches the body regardless of case. The highlighted span keeps the
    // body's own spelling, "Deploy FAILED", and leaves " on main" outside it.
    present(QStringLiteral("Build"), QStringLiteral("Deploy FAILED on main"), {QStringLiteral("deploy failed")});
    ASSERT_TRUE(content->isVisible());
    const QString body = child(content, "body")->property("text").toString();
    EXPECT_TRUE(body.contains(QStringLiteral("font-weight:900; font-size:12.5px\">Deploy FAILED</span> on main")))
        << body.toStdString();
    EXPECT_EQ(child(content, "appName")->property("text").toString(), QStringLiteral("CI"));
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // Laid out on the next frame.
    ASSERT_TRUE(waitUntil([&] { return content->height() > 10; }));
    // The point (20, 8) in the content's own coordinates is mapped to the scene, because
    // mouseClick takes window coordinates.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, content->mapToScene(QPointF(20, 8)).toPoint());
    EXPECT_FALSE(manager.currentAlert());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the dismissal timer is cancelled";
}

TEST_F(AlertViewsTest, BellWigglesForEachNewAlert)
{
    QQuickItem *bell = show(QStringLiteral("AlertBellIcon"));
    ASSERT_TRUE(bell);
    EXPECT_FALSE(bell->property("wiggling").toBool());
    // Two rounds show that a second alert starts the wiggle again once the first animation has
    // finished; each wait allows up to 5000 ms.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        present(QStringLiteral("t"), {}, {QStringLiteral("t")});
        EXPECT_TRUE(bell->property("wiggling").toBool());
        // The animation runs on the window's clock; let it end.
        EXPECT_TRUE(waitUntil([&] { return !bell->property("wiggling").toBool(); }, 5000));
    }
    // Dismissing leaves the bell still.
    manager.dismiss();
    EXPECT_FALSE(bell->property("wiggling").toBool());
}

TEST_F(AlertViewsTest, RulesEditorAddsEditsAndRemoves)
{
    QQuickItem *editor = show(QStringLiteral("AlertRulesEditor"));
    ASSERT_TRUE(editor);
    auto click = [&](QObject *item) {
        auto *quickItem = qobject_cast<QQuickItem *>(item);
        // Inside the lambda, ASSERT_TRUE only returns from the lambda, not from the test.
        ASSERT_TRUE(quickItem);
        // Each click stands apart from the one before, so no two make a double click.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
            quickItem->mapToScene(QPointF(quickItem->width() / 2, quickItem->height() / 2)).toPoint(),
            QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
    };
    click(child(editor, "addRule"));
    ASSERT_EQ(manager.rules().size(), 1);
    EXPECT_EQ(manager.rules().at(0).mode, AlertRule::Mode::any);
    EXPECT_TRUE(manager.rules().at(0).isEnabled);

    // Typing saves on each keystroke and keeps the field in focus.
    auto *field = qobject_cast<QQuickItem *>(child(editor, "keywords"));
    ASSERT_TRUE(field);
    click(field);
    // Iterating a std::string skips the terminating null, so exactly the 15 visible characters are
    // typed.
    for (const char c : std::string("urgent, call me"))
        QTest::keyClick(window.get(), c);
    EXPECT_EQ(manager.rules().at(0).keywords, QStringLiteral("urgent, call me"));
    EXPECT_TRUE(field->hasActiveFocus());
    // A second manager built on the same settings and defaults reads back equal rules, so each
    // edit was saved and not only held in memory.
    EXPECT_EQ(AlertManager(&settings, &defaults, clock, scheduler, feedback, nullptr).rules(), manager.rules());

    // The switch as a user flips it (a synthetic click can land while it still
    // counts as a drag of its handle).
    QObject *toggle = child(editor, "enabled");
    ASSERT_TRUE(toggle);
    // toggle() flips the checked state without emitting toggled, which Qt Quick Controls emits
    // only for user interaction. Emitting it by hand runs the editor's handler.
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_FALSE(manager.rules().at(0).isEnabled);

    // The preview presents a sample alert titled "Mom".
    click(child(editor, "previewAlert"));
    ASSERT_TRUE(manager.currentAlert());
    EXPECT_EQ(manager.currentAlert()->title, QStringLiteral("Mom"));

    click(child(editor, "remove"));
    EXPECT_TRUE(manager.rules().isEmpty());
    // The removal is saved too: a fresh manager finds no rules.
    EXPECT_TRUE(AlertManager(&settings, &defaults, clock, scheduler, feedback, nullptr).rules().isEmpty());
}
} // namespace
