#pragma once

#include "dev/XcodeBuildResult.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class AppSettings;

// Publishes whether Xcode is building (and which module), the newest finished build, and the
// result being announced. Not wired to Xcode yet: every property keeps its initial value
// (not building, no results).
class XcodeBuildMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY isBuildingChanged)
    Q_PROPERTY(QVariant buildingSince READ buildingSinceVariant NOTIFY buildingSinceChanged)
    Q_PROPERTY(QVariant buildingProject READ buildingProjectVariant NOTIFY buildingProjectChanged)
    Q_PROPERTY(QVariant lastResult READ lastResultVariant NOTIFY lastResultChanged)
    Q_PROPERTY(QVariant freshResult READ freshResultVariant NOTIFY freshResultChanged)

public:
    explicit XcodeBuildMonitor(AppSettings *settings, QObject *parent = nullptr);

    bool isBuilding() const;
    // When the build being shown began; set only while building.
    std::optional<QDateTime> buildingSince() const;
    QVariant buildingSinceVariant() const;
    // The module being compiled, when known.
    std::optional<QString> buildingProject() const;
    QVariant buildingProjectVariant() const;
    // The newest finished build seen.
    std::optional<XcodeBuildResult> lastResult() const;
    QVariant lastResultVariant() const;
    // The result being announced, for a few seconds after the build ends.
    std::optional<XcodeBuildResult> freshResult() const;
    QVariant freshResultVariant() const;

    // Each stores the value and notifies only when it changed.
    void setIsBuilding(bool isBuilding);
    void setBuildingSince(const std::optional<QDateTime> &since);
    void setBuildingProject(const std::optional<QString> &project);
    void setLastResult(const std::optional<XcodeBuildResult> &result);
    void setFreshResult(const std::optional<XcodeBuildResult> &result);

    // Reads the existing build logs and starts polling. Does nothing yet.
    void start();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void isBuildingChanged();
    void buildingSinceChanged();
    void buildingProjectChanged();
    void lastResultChanged();
    void freshResultChanged();

private:
    AppSettings *m_settings;
    bool m_isBuilding = false;
    std::optional<QDateTime> m_buildingSince;
    std::optional<QString> m_buildingProject;
    std::optional<XcodeBuildResult> m_lastResult;
    std::optional<XcodeBuildResult> m_freshResult;
};
