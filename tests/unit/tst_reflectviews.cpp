// The reflect views over a real store and state model in a window with the keyboard:
// typing keeps the notch open, the fields write to the store.
#include "app/AppModel.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "notch/NotchViewModel.h"
#include "reflect/ReflectStore.h"
#include "support/FakeFeedback.h"
#include "support/TestUtil.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>


namespace {
// Members are built in declaration order, so the scheduler gets the clock, the app model gets the
// defaults, clock, scheduler, feedback and temporary data folder, and the window exists before the
// constructor puts the view into it.
struct ReflectViewFixture {
    MemoryDefaults defaults;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    QTemporaryDir dataHome;
    AppModel app{AppServices{defaults, clock, scheduler, feedback, Paths(dataHome.path())}};
    ViewEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    // Builds a ReflectView from inline QML with the app's reflect and notch objects as initial
    // properties. It sizes the window to the view's 760x140, then shows, activates and waits for
    // the window to be exposed, so key clicks sent to the window reach whichever field has focus.
    ReflectViewFixture()
    {
        QQmlComponent component(&engine);
        component.setData("import Halvio\nReflectView { width: 760; height: 140; appeared: true }\n", QUrl());
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("reflect"), QVariant::fromValue(app.reflect())}, {QStringLiteral("notch"), QVariant::fromValue(app.notch())}})));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        window.resize(760, 140);
        view->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Finds a descendant item by objectName and returns null when none matches, which the tests
    // check with ASSERT_TRUE before use.
    QQuickItem *field(const char *name) const { return view->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // Sends one key click per character to the window, not to a field, so the text goes to
    // whatever item holds active focus; the string must end in a NUL.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(&window, *c);
    }
};
} // namespace

TEST(ReflectViews, EditingEitherFieldKeepsTheNotchOpenUntilEscape)
{
    ReflectViewFixture f;
    // Both fields follow the same rule: focusing either one sets the notch's editing flag, and
    // Escape takes the focus away and clears the flag again.
    for (const char *name : {"affirmationInput", "gratitudeInput"}) {
        SCOPED_TRACE(name);
        QQuickItem *input = f.field(name);
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        // Focus can land only after events are processed, so the test polls for up to 2000 ms
        // before reading the notch flag.
        ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 2000));
        EXPECT_TRUE(f.app.notch()->isEditingText());
        QTest::keyClick(&f.window, Qt::Key_Escape);
        EXPECT_FALSE(input->hasActiveFocus());
        EXPECT_FALSE(f.app.notch()->isEditingText());
    }
}

TEST(ReflectViews, ReturnAddsTheDraftAndTypingTheGratitudeLineStoresIt)
{
    ReflectViewFixture f;
    QQuickItem *input = f.field("affirmationInput");
    ASSERT_TRUE(input);
    input->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 2000));
    // A draft of three spaces followed by Return adds nothing (the count stays 0), yet the field
    // is still emptied.
    f.type("   ");
    QTest::keyClick(&f.window, Qt::Key_Return);
    EXPECT_EQ(f.app.reflect()->count(), 0);
    EXPECT_EQ(input->property("text").toString(), QString()); // a blank draft is cleared
    f.type(" I am here ");
    QTest::keyClick(&f.window, Qt::Key_Return);
    EXPECT_EQ(f.app.reflect()->currentText(), QStringLiteral("I am here"));
    EXPECT_EQ(input->property("text").toString(), QString());

    QQuickItem *gratitude = f.field("gratitudeInput");
    gratitude->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return gratitude->hasActiveFocus(); }, 2000));
    // The gratitude line is stored on each key, with no Return needed: after "tea" the store
    // already reads "tea", and three Backspaces bring it back to empty.
    f.type("tea");
    EXPECT_EQ(f.app.reflect()->todaysGratitude(), QStringLiteral("tea"));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&f.window, Qt::Key_Backspace);
    EXPECT_EQ(f.app.reflect()->todaysGratitude(), QString());
}
