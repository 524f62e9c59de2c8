// The running app against a real Evolution Data Server on the sandbox's bus: its source
// registry and calendar factory started by the test, events created through libecal.
#include <libecal/libecal.h>

#include "support/AppSandbox.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {
// The two Evolution Data Server daemons, which the test starts itself on the sandbox's bus.
const char *const registryProgram = "/usr/libexec/evolution-source-registry";
const char *const factoryProgram = "/usr/libexec/evolution-calendar-factory";

void writeFile(const QString &path, const QByteArray &contents)
{
    // Makes the parent folders first, so a path deep in a fresh home can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

bool nameOwned(const QString &address, const QString &name)
{
    // Every call uses the connection name calendar-live, so Qt hands back the same connection on
    // each poll instead of opening a new one.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("calendar-live"));
    // interface() is checked first, since a connection that failed gives none.
    return bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

QStringList titles(const AppSandbox &sandbox)
{
    QStringList list;
    // Titles are listed in the order the app's state gives its events.
    const QJsonArray events = sandbox.state().value(QStringLiteral("calendar")).toObject().value(QStringLiteral("events")).toArray();
    for (const QJsonValue &event : events)
        list.append(event.toObject().value(QStringLiteral("title")).toString());
    return list;
}

// Creates an event today from `hour` for an hour, in the test calendar.
void createEvent(ECalClient *client, const QString &uid, const QString &title, int hour)
{
    // The start is today at the given hour in local time, then written in UTC with a Z suffix; at
    // hour 12 in a zone two hours ahead of UTC, DTSTART reads 100000Z and DTEND 110000Z.
    const QDateTime start(QDate::currentDate(), QTime(hour, 0));
    const auto utc = [](const QDateTime &time) { return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); };
    // iCalendar lines end with CRLF.
    const QString text = QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\nEND:VEVENT\r\n")
                             .arg(uid, title, utc(start), utc(start.addSecs(3600)));
    ICalComponent *component = i_cal_component_new_from_string(text.toUtf8().constData());
    ASSERT_NE(component, nullptr);
    gchar *created = nullptr;
    GError *error = nullptr;
    const gboolean ok = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &created, nullptr, &error);
    g_object_unref(component);
    // The component and the returned uid are freed before the assertion, so they are released
    // whether the creation worked or not.
    g_free(created);
    ASSERT_TRUE(ok) << (error ? error->message : "");
}
} // namespace

TEST(CalendarLive, EventsOfTheDesktopCalendarAppearWithoutARestart)
{
    // The test fails at once with a clear message when the registry program isn't there.
    ASSERT_TRUE(QFileInfo(QString::fromLatin1(registryProgram)).isExecutable()) << "evolution-data-server is not installed";
    AppSandbox sandbox;
    QString error;
    ASSERT_TRUE(sandbox.start(&error)) << error.toStdString();
    // libecal in this process talks to the sandbox's bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", sandbox.busAddress().toUtf8());

    // calendarConnected=true in the app's config file, so it reads calendars once a calendar
    // service is there.
    writeFile(sandbox.homePath(QStringLiteral(".config/com.morrowfen.halvioapp.conf")), "[General]\ncalendarConnected=true\n");
    // The source file's base name, halvio-test, is the UID the source is looked up by below; its
    // Color is the colour the app must report for its events.
    writeFile(sandbox.homePath(QStringLiteral(".config/evolution/sources/halvio-test.source")),
              "[Data Source]\nDisplayName=Test\nEnabled=true\nParent=local-stub\n\n"
              "[Calendar]\nBackendName=local\nColor=#ff8800\nSelected=true\n");

    // The app first: the calendar service appears while it runs.
    ASSERT_NE(sandbox.launch(), nullptr);
    // Before the calendar services run, the app lists no events.
    EXPECT_TRUE(titles(sandbox).isEmpty());

    // The calendar factory first, so that the registry, which the app waits
    // for, arrives with everything it takes to open a calendar.
    sandbox.spawn(QString::fromLatin1(factoryProgram), {});
    // Each wait gives a daemon up to 20 s to take its bus name.
    ASSERT_TRUE(waitUntil([&] { return nameOwned(sandbox.busAddress(), QStringLiteral("org.gnome.evolution.dataserver.Calendar8")); }, 20000));
    sandbox.spawn(QString::fromLatin1(registryProgram), {});
    ASSERT_TRUE(waitUntil([&] { return nameOwned(sandbox.busAddress(), QStringLiteral("org.gnome.evolution.dataserver.Sources5")); }, 20000));

    GError *gerror = nullptr;
    // The sandbox's bus ends before this process does, which must not end the process.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    ASSERT_NE(bus, nullptr) << (gerror ? gerror->message : "");
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &gerror);
    ASSERT_NE(registry, nullptr) << (gerror ? gerror->message : "");
    // The source written above, looked up by the UID taken from its file name.
    ESource *source = e_source_registry_ref_source(registry, "halvio-test");
    ASSERT_NE(source, nullptr);
    // Waits up to 10 s for the calendar backend to connect.
    EClient *client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 10, nullptr, &gerror);
    ASSERT_NE(client, nullptr) << (gerror ? gerror->message : "");

    createEvent(E_CAL_CLIENT(client), QStringLiteral("first@halvio"), QStringLiteral("Lunch with Sam"), 12);
    EXPECT_TRUE(waitUntil([&] { return titles(sandbox) == QStringList{QStringLiteral("Lunch with Sam")}; }, 20000))
        << titles(sandbox).join(u',').toStdString();
    const QJsonObject event =
        sandbox.state().value(QStringLiteral("calendar")).toObject().value(QStringLiteral("events")).toArray().first().toObject();
    EXPECT_EQ(event.value(QStringLiteral("color")).toString(), QStringLiteral("#ff8800"));
    // The id must start with the event's UID; the test allows more after it.
    EXPECT_TRUE(event.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("first@halvio")));

    createEvent(E_CAL_CLIENT(client), QStringLiteral("second@halvio"), QStringLiteral("Early call"), 8);
    // The second event is created later but starts earlier, so the app orders events by start
    // time, not by when they were made.
    EXPECT_TRUE(waitUntil([&] { return titles(sandbox) == QStringList{QStringLiteral("Early call"), QStringLiteral("Lunch with Sam")}; }, 20000))
        << titles(sandbox).join(u',').toStdString();

    // References are dropped in the reverse order they were taken.
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
    g_object_unref(bus);
}
