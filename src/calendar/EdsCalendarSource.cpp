/*
 * Loads the EDS calendar module only once the registry service is on the session bus, and forwards
 * fetch and watch to the source it creates; until then fetch answers empty. A service watcher
 * follows the registry and calendar services: the registry appearing loads the module, the
 * calendar service appearing recreates the source so its calendars connect again, and the registry
 * vanishing drops it. Each creation or drop calls the watch callback so the listener reloads;
 * nothing is loaded before watch is called.
 */
#include "calendar/EdsCalendarSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEds, "halvio.calendar.eds", QtWarningMsg)

namespace {
using Create = CalendarSource *(*)();

// The module stays loaded for the rest of the run: GLib types cannot be unregistered.
Create createFunction(const QString &path)
{
    // The library object is shared by every call, so the first path given is the one resolved from
    // then on.
    static QLibrary *library = nullptr;
    if (!library) {
        library = new QLibrary(path);
        library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    const auto create = reinterpret_cast<Create>(library->resolve("halvioCreateEdsCalendarSource"));
    if (!create)
        qCDebug(lcEds) << "cannot load" << path << library->errorString();
    return create;
}
} // namespace

QString EdsCalendarSource::registryService()
{
    return QStringLiteral("org.gnome.evolution.dataserver.Sources5");
}

QString EdsCalendarSource::calendarService()
{
    return QStringLiteral("org.gnome.evolution.dataserver.Calendar8");
}

QString EdsCalendarSource::defaultModulePath()
{
    // Beside the binary in a build; in ../lib/halvio once installed.
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString installed = dir.filePath(QStringLiteral("../lib/halvio/halvio-eds.so"));
    const QString beside = dir.filePath(QStringLiteral("halvio-eds.so"));
    // For example, a module beside the binary wins; if neither file exists the beside path is
    // returned, and serviceAppeared then finds no module there.
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : QFileInfo(installed).canonicalFilePath();
}

EdsCalendarSource::EdsCalendarSource(const QString &modulePath, QObject *parent)
    : QObject(parent)
    , m_modulePath(modulePath)
{
}

EdsCalendarSource::~EdsCalendarSource() = default;

bool EdsCalendarSource::isConnected() const
{
    return m_source != nullptr;
}

// Before the module is loaded, done runs at once with an empty list.
void EdsCalendarSource::fetch(const QDateTime &start, const QDateTime &end, Done done)
{
    if (!m_source) {
        done({});
        return;
    }
    m_source->fetch(start, end, std::move(done));
}

void EdsCalendarSource::watch(std::function<void()> changed)
{
    m_changed = std::move(changed);
    // Later calls only replace the callback.
    if (m_watcher)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is watched, and fetch keeps answering empty.
    if (!bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(registryService(), bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    m_watcher->addWatchedService(calendarService());
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this](const QString &name) {
        // Calendars that could not connect before the calendar service ran connect now.
        if (name == registryService())
            m_registrySeen = true;
        else if (m_source)
            m_source.reset();
        // After a calendar service restart the source was reset just above, so this recreates it
        // if the registry is seen.
        serviceAppeared();
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &name) {
        if (name != registryService())
            return;
        m_registrySeen = false;
        serviceVanished();
    });
    // NameHasOwner never starts the service, unlike a call to it.
    auto *call = new QDBusPendingCallWatcher(bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), registryService()), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        // The watcher reports only later owner changes, so a registry that is already running is
        // found through this reply.
        if (reply.isValid() && reply.value()) {
            m_registrySeen = true;
            serviceAppeared();
        }
    });
}

void EdsCalendarSource::serviceAppeared()
{
    qCDebug(lcEds) << "service appeared; registry seen" << m_registrySeen << "source" << bool(m_source);
    // Keeps at most one source at a time, and loads it only after the registry is seen.
    if (m_source || !m_registrySeen)
        return;
    if (!QFileInfo(m_modulePath).isFile()) {
        qCDebug(lcEds) << "no module at" << m_modulePath;
        return;
    }
    const Create create = createFunction(m_modulePath);
    if (!create)
        return;
    m_source.reset(create());
    m_source->watch([this] {
        if (m_changed)
            m_changed();
    });
    // Listeners reload now; events follow as the module connects calendars and notifies.
    if (m_changed)
        m_changed();
}

void EdsCalendarSource::serviceVanished()
{
    if (!m_source)
        return;
    m_source.reset();
    // Listeners reload and get an empty answer.
    if (m_changed)
        m_changed();
}
