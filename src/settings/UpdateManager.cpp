#include "settings/UpdateManager.h"
#include "base/StateJson.h"

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
{
}

bool UpdateManager::automaticallyChecks() const
{
    return m_automaticallyChecks;
}

void UpdateManager::setAutomaticallyChecks(bool automaticallyChecks)
{
    if (m_automaticallyChecks == automaticallyChecks)
        return;
    m_automaticallyChecks = automaticallyChecks;
    Q_EMIT automaticallyChecksChanged();
}

QDateTime UpdateManager::lastChecked() const
{
    return m_lastChecked;
}

void UpdateManager::setLastChecked(const QDateTime &lastChecked)
{
    // The same instant in another time zone is stored too, but notifies no one.
    const bool changed = m_lastChecked != lastChecked;
    m_lastChecked = lastChecked;
    if (changed)
        Q_EMIT lastCheckedChanged();
}

void UpdateManager::checkForUpdates()
{
}

QJsonObject UpdateManager::stateJson() const
{
    const QJsonValue lastChecked = StateJson::time(m_lastChecked);
    return {
        {QStringLiteral("automaticallyChecks"), m_automaticallyChecks},
        {QStringLiteral("lastChecked"), lastChecked},
    };
}
