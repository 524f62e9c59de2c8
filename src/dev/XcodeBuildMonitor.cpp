#include "dev/XcodeBuildMonitor.h"
#include "base/StateJson.h"

XcodeBuildMonitor::XcodeBuildMonitor(AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

bool XcodeBuildMonitor::isBuilding() const
{
    return m_isBuilding;
}

std::optional<QDateTime> XcodeBuildMonitor::buildingSince() const
{
    return m_buildingSince;
}

QVariant XcodeBuildMonitor::buildingSinceVariant() const
{
    return m_buildingSince ? QVariant(*m_buildingSince) : QVariant();
}

std::optional<QString> XcodeBuildMonitor::buildingProject() const
{
    return m_buildingProject;
}

QVariant XcodeBuildMonitor::buildingProjectVariant() const
{
    return m_buildingProject ? QVariant(*m_buildingProject) : QVariant();
}

std::optional<XcodeBuildResult> XcodeBuildMonitor::lastResult() const
{
    return m_lastResult;
}

QVariant XcodeBuildMonitor::lastResultVariant() const
{
    return m_lastResult ? QVariant::fromValue(*m_lastResult) : QVariant();
}

std::optional<XcodeBuildResult> XcodeBuildMonitor::freshResult() const
{
    return m_freshResult;
}

QVariant XcodeBuildMonitor::freshResultVariant() const
{
    return m_freshResult ? QVariant::fromValue(*m_freshResult) : QVariant();
}

void XcodeBuildMonitor::setIsBuilding(bool isBuilding)
{
    if (m_isBuilding == isBuilding)
        return;
    m_isBuilding = isBuilding;
    Q_EMIT isBuildingChanged();
}

void XcodeBuildMonitor::setBuildingSince(const std::optional<QDateTime> &since)
{
    if (m_buildingSince == since)
        return;
    m_buildingSince = since;
    Q_EMIT buildingSinceChanged();
}

void XcodeBuildMonitor::setBuildingProject(const std::optional<QString> &project)
{
    if (m_buildingProject == project)
        return;
    m_buildingProject = project;
    Q_EMIT buildingProjectChanged();
}

void XcodeBuildMonitor::setLastResult(const std::optional<XcodeBuildResult> &result)
{
    if (m_lastResult == result)
        return;
    m_lastResult = result;
    Q_EMIT lastResultChanged();
}

void XcodeBuildMonitor::setFreshResult(const std::optional<XcodeBuildResult> &result)
{
    if (m_freshResult == result)
        return;
    m_freshResult = result;
    Q_EMIT freshResultChanged();
}

void XcodeBuildMonitor::start()
{
}

QJsonObject XcodeBuildMonitor::stateJson() const
{
    const QJsonValue since = StateJson::time(m_buildingSince.value_or(QDateTime()));
    return {
        {QStringLiteral("isBuilding"), m_isBuilding},
        {QStringLiteral("buildingSince"), since},
        {QStringLiteral("buildingProject"),
         m_buildingProject ? QJsonValue(*m_buildingProject) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lastResult"), m_lastResult ? QJsonValue(m_lastResult->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("freshResult"),
         m_freshResult ? QJsonValue(m_freshResult->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}
