// The build and dev tab views loaded over managers in known states.
#include "agents/AgentMonitor.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "dev/DevServerScanner.h"
#include "dev/XcodeBuildMonitor.h"
#include "power/KeepAwakeManager.h"
#include "support/FakeFeedback.h"
#include "support/ViewEngine.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>


namespace {
// Fixture whose members are declared in the order they depend on one another: settings after
// defaults, the scheduler after the clock, services after all four, and the build monitor and
// server scanner after services and scheduler. Each test sets the managers' state directly and
// reads what the loaded view shows.
class DevViewsTest : public ::testing::Test
{
protected:
    // Compiles a one-line document that imports the module and creates the named type, passing the
    // managers as initial properties so the first bindings already see them. Failures are
    // non-fatal expectations; the result is null if creation fails or the root is not a
    // QQuickItem, and the caller owns it.
    std::unique_ptr<QQuickItem> load(const QString &type, const QVariantMap &properties)
    {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import Halvio\n%1 {}\n").arg(type).toUtf8(), QUrl());
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }
    // Reads the "text" property of the child with the given object name, or of the view itself
    // when name is null; a missing child fails the expectation and yields an empty string.
    static QString textOf(QObject *view, const char *name)
    {
        QObject *text = name ? view->findChild<QObject *>(QString::fromLatin1(name)) : view;
        EXPECT_TRUE(text) << name;
        return text ? text->property("text").toString() : QString();
    }
    XcodeBuildResult failed() const
    {
        // A failed "api" build ending 330 seconds (5.5 minutes) before now, which the build row
        // renders as "5 minutes ago"; the 3 is the error count the views show.
        return {QStringLiteral("api"), XcodeBuildResult::Status::failed, 3, 0, 12, QDateTime::currentDateTimeUtc().addSecs(-330)};
    }

    // Temporary folder that serves as the services' data root and is deleted along with the
    // fixture.
    QTemporaryDir data;
    MemoryDefaults defaults;
    AppSettings settings{defaults};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeFeedback feedback;
    AppServices services{defaults, clock, scheduler, feedback, Paths(data.path())};
    XcodeBuildMonitor xcode{&settings, services, nullptr};
    // The probe never returns output, so servers appear only through setServers.
    DevServerScanner servers{scheduler, [] { return std::optional<QByteArray>(); }};
    ViewEngine engine;
};
} // namespace

TEST_F(DevViewsTest, BuildRowShowsTheRunningBuildOrTheLastResult)
{
    auto row = load(QStringLiteral("XcodeBuildRow"), {{QStringLiteral("xcode"), QVariant::fromValue(&xcode)}});
    ASSERT_TRUE(row);
    // With neither a running build nor a result, the row hides itself.
    EXPECT_FALSE(row->property("shown").toBool()) << "absent before any build";

    xcode.setIsBuilding(true);
    xcode.setBuildingProject(QStringLiteral("web"));
    xcode.setBuildingSince(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(row->property("shown").toBool());
    EXPECT_EQ(textOf(row.get(), "title"), QStringLiteral("web"));
    EXPECT_EQ(textOf(row.get(), "detail"), QStringLiteral("Building\u2026"));

    // Clearing the running build and setting a last result switches the row from running text to
    // the result's project and summary.
    xcode.setIsBuilding(false);
    xcode.setBuildingProject(std::nullopt);
    xcode.setLastResult(failed());
    EXPECT_EQ(textOf(row.get(), "title"), QStringLiteral("api"));
    EXPECT_EQ(textOf(row.get(), "detail"), QStringLiteral("Failed with 3 errors · 5 minutes ago"));
}

TEST_F(DevViewsTest, ClosedWingsShowTheResultOrTheBuildTime)
{
    auto trailing = load(QStringLiteral("XcodeClosedTrailing"), {{QStringLiteral("xcode"), QVariant::fromValue(&xcode)}});
    auto leading = load(QStringLiteral("XcodeClosedLeading"), {{QStringLiteral("xcode"), QVariant::fromValue(&xcode)}});
    ASSERT_TRUE(trailing && leading);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The build started 75000 ms before `now`, and the view's own `now` property is set to that
    // same instant, so the elapsed text is exact: 75 s gives "1:15".
    xcode.setBuildingSince(QDateTime::fromMSecsSinceEpoch(now - 75000, Qt::UTC));
    trailing->setProperty("now", double(now));
    EXPECT_EQ(textOf(trailing.get(), nullptr), QStringLiteral("1:15"));
    EXPECT_EQ(trailing->property("color").value<QColor>().name(), QStringLiteral("#59a6ff"));

    // A fresh result takes the place of the elapsed time, showing the error count in red.
    xcode.setFreshResult(failed());
    EXPECT_EQ(textOf(trailing.get(), nullptr), QStringLiteral("3 errors"));
    EXPECT_EQ(trailing->property("color").value<QColor>(), QColor(QStringLiteral("#ff453a")));
    EXPECT_EQ(leading->property("help").toString(), QStringLiteral("api: Failed with 3 errors"));
}

TEST_F(DevViewsTest, DevTabListsServersAndReportsTheJsonTool)
{
    AgentMonitor agents(&settings, services);
    KeepAwakeManager keepAwake(nullptr, std::make_unique<NoPowerAssertions>());
    auto dev = load(QStringLiteral("DevView"), {{QStringLiteral("agents"), QVariant::fromValue(&agents)},
                                                 {QStringLiteral("keepAwake"), QVariant::fromValue(&keepAwake)},
                                                 {QStringLiteral("settings"), QVariant::fromValue(&settings)},
                                                 {QStringLiteral("xcode"), QVariant::fromValue(&xcode)},
                                                 {QStringLiteral("devServers"), QVariant::fromValue(&servers)}});
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->findChild<QQuickItem *>(QStringLiteral("emptyServers"))->isVisible());
    // One server on port 5173 is enough to hide the empty placeholder.
    servers.setServers({{5173, QStringLiteral("node"), 42}});
    EXPECT_FALSE(dev->findChild<QQuickItem *>(QStringLiteral("emptyServers"))->isVisible());

    // Each pair puts text on the clipboard, fires the tool's activated signal and checks the
    // feedback: an object is formatted, while the bare number 42 is reported as not JSON.
    for (const auto &[clip, message] : {std::pair{"{\"b\":1,\"a\":\"x/y\"}", "JSON formatted"}, {"42", "Clipboard isn't JSON"}}) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(clip));
        QMetaObject::invokeMethod(dev->findChild<QObject *>(QStringLiteral("jsonTool")), "activated");
        EXPECT_EQ(textOf(dev.get(), "feedback"), QString::fromUtf8(message));
    }
}
