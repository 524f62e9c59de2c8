/*
 * Keeps the session-bus name with one process: the name is requested with replacement allowed both
 * ways, so a holder that also allowed replacement loses it at once. Otherwise the holder is sent
 * Quit, given time to let go, and the name is requested once more. After a claim, an owner-change
 * watcher emits replaced when the name leaves this connection.
 */
#include "app/InstanceGuard.h"

#include "app/ControlService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcInstance, "halvio.instance", QtWarningMsg)

InstanceGuard::InstanceGuard(const QDBusConnection &bus, const QString &serviceName, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_serviceName(serviceName)
{
}

// Only ServiceRegistered counts as owning the name; any other reply, such as being queued, gives
// false, and a bus error is logged and also gives false.
bool InstanceGuard::request()
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::ReplaceExistingService, QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcInstance) << "cannot request" << m_serviceName << reply.error().message();
        return false;
    }
    return reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool InstanceGuard::claim()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;

    // An older Halvio lets the name go at once; anything holding it without
    // allowing replacement is asked to quit and given a few seconds.
    bool owned = request();
    if (!owned) {
        QDBusMessage quit = QDBusMessage::createMethodCall(m_serviceName, ControlService::objectPath(),
                                                           ControlService::interfaceName(), QStringLiteral("Quit"));
        // Blocks up to 2000 ms for the Quit reply, whose result is ignored; the second request
        // below decides.
        m_bus.call(quit, QDBus::Block, 2000);
        QEventLoop loop;
        QDBusServiceWatcher gone(m_serviceName, m_bus, QDBusServiceWatcher::WatchForUnregistration);
        connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
        // The wait ends on release or after 3000 ms, whichever comes first. The loop is skipped
        // when the name is already free, since no unregistration signal would then come.
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        if (m_bus.interface()->isServiceRegistered(m_serviceName))
            loop.exec();
        owned = request();
    }
    if (!owned)
        return false;

    m_watcher = new QDBusServiceWatcher(m_serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                // baseService is this connection's unique name, so only a move away from this
                // process fires replaced, not later changes between others.
                if (oldOwner == m_bus.baseService() && newOwner != m_bus.baseService())
                    Q_EMIT replaced();
            });
    return true;
}
