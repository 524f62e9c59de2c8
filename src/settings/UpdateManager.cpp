#include "settings/UpdateManager.h"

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
    QJsonValue lastChecked(QJsonValue::Null);
    if (m_lastChecked.isValid())
        lastChecked = m_lastChecked.toOffsetFromUtc(m_lastChecked.offsetFromUtc()).toString(Qt::ISODateWithMs);
    return {
        {QStringLiteral("automaticallyChecks"), m_automaticallyChecks},
        {QStringLiteral("lastChecked"), lastChecked},
    };
}
