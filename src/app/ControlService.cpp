#include "app/ControlService.h"

#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "notch/NotchViewModel.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QJsonDocument>
#include <QTimer>

QString ControlService::serviceName()
{
    return QStringLiteral("com.morrowfen.halvioapp");
}

QString ControlService::objectPath()
{
    return QStringLiteral("/com/morrowfen/halvioapp");
}

QString ControlService::interfaceName()
{
    return QStringLiteral("com.morrowfen.halvioapp.Control");
}

ControlService::ControlService(AppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

QString ControlService::State()
{
    return QString::fromUtf8(QJsonDocument(m_delegate.model().stateJson()).toJson(QJsonDocument::Compact));
}

void ControlService::Open(const QString &tab)
{
    if (tab.isEmpty()) {
        m_delegate.model().notch()->open(std::nullopt);
        return;
    }
    const auto parsed = NotchViewModel::tabFromString(tab);
    if (!parsed) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("unknown tab \"%1\" (expected home, reflect, dev or shelf)").arg(tab));
        return;
    }
    m_delegate.model().notch()->open(parsed);
}

void ControlService::Close()
{
    m_delegate.model().notch()->close();
}

void ControlService::ShowSettings()
{
    m_delegate.showSettings();
}

void ControlService::Quit()
{
    // After the reply has gone out.
    QTimer::singleShot(0, &m_delegate, [this] { m_delegate.quit(); });
}
