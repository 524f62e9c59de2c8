#pragma once

#include "base/Scheduler.h"
#include "dev/XcodeBuildResult.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

class AppSettings;
class Clock;
class Defaults;
class Feedback;
class ProcessTable;
class QFileSystemWatcher;
class SerialQueue;
struct AppServices;

// Publishes whether a build is running (and which module), the newest finished build, and the
// result being announced. Two sources: the process table while a build runs (a build service
// with processes below it: Xcode's or Swift's service, or `halvio build`), and the build log
// indexes (LogStoreManifest.plist) when one ends, in Xcode's DerivedData folders and in
// Halvio's own build-log folder. Main thread only; the process scan runs on its own queue.
class XcodeBuildMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY isBuildingChanged)
    Q_PROPERTY(QVariant buildingSince READ buildingSinceVariant NOTIFY buildingSinceChanged)
    Q_PROPERTY(QVariant buildingProject READ buildingProjectVariant NOTIFY buildingProjectChanged)
    Q_PROPERTY(QVariant lastResult READ lastResultVariant NOTIFY lastResultChanged)
    Q_PROPERTY(QVariant freshResult READ freshResultVariant NOTIFY freshResultChanged)

public:
    // The poll while a build runs or is being noticed, and between builds.
    static constexpr double pollInterval = 1.0;
    static constexpr double idleInterval = 5.0;
    // Without a running build tool only every 5th one-second tick scans.
    static constexpr int idleDivisor = 5;
    // While busy but not yet shown as building, manifests are read every 3rd tick.
    static constexpr int manifestDivisor = 3;
    // How long the service must stay busy before "building" shows.
    static constexpr double busyThreshold = 1.5;
    static constexpr double freshDisplay = 5.0;
    static constexpr double failedFreshDisplay = 8.0;
    // The short command name `halvio build` gives itself.
    static constexpr const char *ownBuildServiceName = "halvio-build";

    // What one scan of the process table found.
    struct ServiceScan {
        bool busy = false;
        std::optional<QString> project;
        // A `halvio build` is running (busy or not).
        bool ownBuildRunning = false;
        friend bool operator==(const ServiceScan &, const ServiceScan &) = default;
    };

    // Uses the services' clock, scheduler, feedback, defaults and paths;
    // processes is the shared process list (none: no process is ever seen).
    // DerivedData folders are looked for in the user's home folder.
    XcodeBuildMonitor(AppSettings *settings, const AppServices &services, std::shared_ptr<ProcessTable> processes,
                      QObject *parent = nullptr);
    ~XcodeBuildMonitor() override;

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

    // Learns the existing build logs without announcing and starts polling.
    void start();

    // One tick of the poll: scans the process table off the main thread
    // unless nothing is running and this is not a scanning tick; pollFinished
    // follows once the result is applied (or at once when skipped).
    void poll();
    // Scans now, whatever the tick (a build just started or ended).
    void pollNow();
    // Takes a scan's result on the main thread.
    void apply(const ServiceScan &scan);
    // Reads every manifest whose modification date changed; takes the newest
    // result when it is newer than any seen, announcing it when asked.
    void checkManifests(bool announce);
    // Shows a finished build for a few seconds.
    void announce(const XcodeBuildResult &result);

    // The build services in the table and whether they have processes below them.
    static ServiceScan scanBuildService(const ProcessTable &table);
    // The folders holding project folders (or a project folder itself), in order.
    QStringList derivedDataRoots() const;
    // Each root and each entry of it with the manifest path appended, where one exists.
    QStringList manifestPaths() const;
    // The seconds between two polls now.
    double currentInterval() const { return m_interval; }

    QJsonObject stateJson() const;

Q_SIGNALS:
    void isBuildingChanged();
    void buildingSinceChanged();
    void buildingProjectChanged();
    void lastResultChanged();
    void freshResultChanged();
    // A poll's scan result has been applied, or the poll was skipped.
    void pollFinished();

private:
    void setBuilding(bool building, const std::optional<QString> &project, const std::optional<QDateTime> &since);
    void schedulePolls();

    AppSettings *m_settings;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Feedback &m_feedback;
    Defaults &m_defaults;
    QString m_home;
    QString m_ownRoot;
    std::shared_ptr<ProcessTable> m_processes;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    TaskHandle m_timer;
    double m_interval = 0.0;
    int m_tick = 0;
    bool m_scanning = false;
    bool m_pollAgain = false;
    bool m_ownBuildRunning = false;
    std::optional<QDateTime> m_busySince;
    QHash<QString, QDateTime> m_manifestDates;
    std::optional<QDateTime> m_lastSeenFinish;
    TaskHandle m_freshTask;
    TaskHandle m_thresholdTask;
    bool m_isBuilding = false;
    std::optional<QDateTime> m_buildingSince;
    std::optional<QString> m_buildingProject;
    std::optional<XcodeBuildResult> m_lastResult;
    std::optional<XcodeBuildResult> m_freshResult;
};
