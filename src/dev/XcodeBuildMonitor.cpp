/*
 * Tracks whether a build is running from the process table, and learns finished builds from
 * build-log manifests. start reads the existing manifests without announcing them, watches the own
 * builds folder and schedules a repeating poll. poll and pollNow run the static scanBuildService
 * on a serial queue, then apply its result. apply shows "building" once the services have been
 * busy past a threshold, rereads manifests and picks the next poll interval. A manifest result
 * newer than any seen is announced: this ends the building state, gives feedback and sets
 * freshResult until a timer clears it.
 */
#include "dev/XcodeBuildMonitor.h"

#include "agents/ProcessTable.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Feedback.h"
#include "base/SerialQueue.h"
#include "base/StateJson.h"
#include "dev/BuildManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QPointer>


// Warnings only by default, so the per-scan debug line appears only when this category is enabled.
Q_LOGGING_CATEGORY(lcBuilds, "halvio.dev.builds", QtWarningMsg)

namespace {
const QStringList serviceNames = {QStringLiteral("SWBBuildService"), QStringLiteral("XCBBuildService"),
                                  QString::fromLatin1(XcodeBuildMonitor::ownBuildServiceName)};

// Only a bare "~" or a "~/" prefix is expanded, and any other path, "~user/x" included, is
// returned unchanged.
QString expandTilde(const QString &path, const QString &home)
{
    if (path == u"~")
        return home;
    if (path.startsWith(QStringLiteral("~/")))
        return home + path.mid(1);
    return path;
}

// The project a `halvio build` names: its --name, else its folder's name.
std::optional<QString> ownBuildName(const ProcessTable &table, qint32 pid)
{
    // Index 0 is skipped as the program name, the scan stops at "--", and a value must follow the
    // option. For example, ["halvio-build", "--name", "App"] gives "App". Without --name, the last
    // component of the working directory is used.
    const QStringList arguments = table.arguments(pid);
    for (qsizetype i = 1; i + 1 < arguments.size() && arguments.at(i) != u"--"; ++i) {
        if (arguments.at(i) == u"--name")
            return arguments.at(i + 1);
    }
    if (const std::optional<QString> directory = table.workingDirectory(pid))
        return QFileInfo(*directory).fileName();
    return std::nullopt;
}

// Xcode's own preference for a custom DerivedData folder, when it has one.
std::optional<QString> xcodeCustomRoot(const QString &home)
{
    return BuildManifest::topLevelString(home + QStringLiteral("/Library/Preferences/com.apple.dt.Xcode.plist"),
                                         "IDECustomDerivedDataLocation");
}
} // namespace

XcodeBuildMonitor::XcodeBuildMonitor(AppSettings *settings, const AppServices &services,
                                     std::shared_ptr<ProcessTable> processes, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(services.clock)
    , m_scheduler(services.scheduler)
    , m_feedback(services.feedback)
    , m_defaults(services.defaults)
    , m_home(QDir::homePath())
    , m_ownRoot(services.paths.buildsFolder())
    , m_processes(processes ? std::move(processes) : std::make_shared<EmptyProcessTable>())
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.xcode")))
{
}

XcodeBuildMonitor::~XcodeBuildMonitor() = default;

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
    // Passing false records the existing logs as lastResult and as the last seen finish without
    // announcing them, so a build that ended earlier is not reported at startup.
    checkManifests(false);
    // `halvio build` adds and removes a marker here when it starts and ends,
    // so a build is seen at once without a fast poll between builds.
    if (QDir().mkpath(m_ownRoot)) {
        // The watcher exists only when the folder exists or could be made; otherwise only the
        // timer notices builds.
        m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_ownRoot});
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
            // A snapshot shared with another scan may predate the change.
            m_processes->dropCachedSnapshot();
            pollNow();
        });
    }
    schedulePolls();
}

void XcodeBuildMonitor::schedulePolls()
{
    // Polls come every second while the own build tool runs, a build is shown, or a busy service
    // is waiting out the threshold; otherwise every 5 seconds.
    const bool watching = m_ownBuildRunning || m_isBuilding || m_busySince;
    const double interval = watching ? pollInterval : idleInterval;
    // When the interval is unchanged and a timer is pending, the running timer is kept instead of
    // being replaced.
    if (interval == m_interval && m_timer.isPending())
        return;
    m_interval = interval;
    QPointer<XcodeBuildMonitor> self(this);
    m_timer = m_scheduler.every(interval, [self] {
        if (self)
            self->poll();
    });
}

void XcodeBuildMonitor::poll()
{
    // While the setting is off, all state is cleared and pollFinished is still emitted, so a
    // listener waiting on a tick is not left hanging.
    if (!m_settings->xcodeBuildStatusEnabled()) {
        if (m_isBuilding)
            setBuilding(false, std::nullopt, std::nullopt);
        m_busySince.reset();
        m_ownBuildRunning = false;
        schedulePolls();
        Q_EMIT pollFinished();
        return;
    }
    ++m_tick;
    // At the 5-second interval every tick scans. At the 1-second interval, with neither the own
    // build tool running nor a build shown, only ticks whose count is a multiple of 5 scan (5, 10,
    // 15…).
    if (m_interval == pollInterval && !m_ownBuildRunning && !m_isBuilding && m_tick % idleDivisor != 0) {
        Q_EMIT pollFinished();
        return;
    }
    pollNow();
}

void XcodeBuildMonitor::pollNow()
{
    if (!m_settings->xcodeBuildStatusEnabled())
        return;
    // Only one scan runs at a time; requests that arrive during a scan collapse into a single
    // rescan when it ends.
    if (m_scanning) {
        m_pollAgain = true;
        return;
    }
    m_scanning = true;
    // The queued work holds its own reference to the table and does not capture this; only the
    // completion uses this.
    std::shared_ptr<ProcessTable> table = m_processes;
    m_queue->run(
        this, [table] { return scanBuildService(*table); },
        [this](const ServiceScan &scan) {
            m_scanning = false;
            apply(scan);
            Q_EMIT pollFinished();
            if (m_pollAgain) {
                m_pollAgain = false;
                pollNow();
            }
        });
}

XcodeBuildMonitor::ServiceScan XcodeBuildMonitor::scanBuildService(const ProcessTable &table)
{
    const QList<ProcessTable::Entry> entries = table.snapshot();
    ServiceScan scan;
    QList<qint32> services;
    for (const ProcessTable::Entry &entry : entries) {
        if (!serviceNames.contains(entry.name))
            continue;
        services.append(entry.pid);
        if (entry.name == QLatin1String(ownBuildServiceName))
            scan.ownBuildRunning = true;
    }
    if (services.isEmpty())
        return scan;
    QHash<qint32, QString> names;
    for (const ProcessTable::Entry &entry : entries)
        names.insert(entry.pid, entry.name);
    // "Busy" means some service has processes below it; a service sitting idle with no children
    // does not count.
    const ProcessTable::ChildrenMap children = ProcessTable::childrenMap(entries);
    QList<qint32> descendants;
    std::optional<QString> ownName;
    for (const qint32 service : std::as_const(services)) {
        const QList<qint32> below = ProcessTable::descendants(service, children);
        // The own tool's project name is taken from the first own service that has children, and
        // only when no compiler names a module.
        if (!below.isEmpty() && !ownName && names.value(service) == QLatin1String(ownBuildServiceName))
            ownName = ownBuildName(table, service);
        descendants += below;
    }
    if (descendants.isEmpty())
        return scan;
    scan.busy = true;
    // The module comes from the first swift-frontend below a service with a "-module-name X" pair,
    // e.g. "-module-name Core" gives "Core"; otherwise the own tool's name is used, or none.
    for (const qint32 pid : std::as_const(descendants)) {
        if (names.value(pid) != u"swift-frontend")
            continue;
        const QStringList arguments = table.arguments(pid);
        const qsizetype at = arguments.indexOf(QStringLiteral("-module-name"));
        if (at >= 0 && at + 1 < arguments.size()) {
            scan.project = arguments.at(at + 1);
            return scan;
        }
    }
    scan.project = ownName;
    return scan;
}

void XcodeBuildMonitor::apply(const ServiceScan &scan)
{
    const QDateTime now = m_clock.now();
    qCDebug(lcBuilds) << "scan: busy" << scan.busy << "project" << scan.project.value_or(QString()) << "own build"
                      << scan.ownBuildRunning << "tick" << m_tick << "since" << (m_busySince ? m_busySince->msecsTo(now) : -1) << "building" << m_isBuilding;
    m_ownBuildRunning = scan.ownBuildRunning;
    if (!scan.busy) {
        m_thresholdTask.cancel();
        m_busySince.reset();
        if (m_isBuilding)
            setBuilding(false, std::nullopt, std::nullopt);
    } else {
        // The busy start is kept across scans until a scan finds the services idle, so the
        // threshold is measured from the first busy scan.
        if (!m_busySince)
            m_busySince = now;
        // For example, if busy was first seen at 10.0 s and this scan runs at 11.0 s, then busyFor
        // is 1.0, below 1.5, so a rescan is set 0.5 s later. That rescan finds 1.5 and shows the
        // build as starting at 10.0 s.
        const double busyFor = double(m_busySince->msecsTo(now)) / 1000.0;
        if (!m_isBuilding && busyFor >= busyThreshold) {
            setBuilding(true, scan.project, m_busySince);
        } else if (!m_isBuilding) {
            // Look again the moment the threshold is reached rather than at
            // the next whole tick, so a build shows 1.5 s after it began.
            QPointer<XcodeBuildMonitor> self(this);
            m_thresholdTask = m_scheduler.after(busyThreshold - busyFor, [self] {
                if (self)
                    self->pollNow();
            });
        } else if (m_isBuilding && scan.project && scan.project != m_buildingProject)
            setBuildingProject(scan.project);
    }
    // Manifests are read on every scan while building or when idle. While busy but not yet shown,
    // they are read only on scans where the tick count is a multiple of 3. m_tick counts only
    // timer ticks, so pollNow reuses the current count.
    if (m_isBuilding || !scan.busy || m_tick % manifestDivisor == 0)
        checkManifests(true);
    schedulePolls();
}

void XcodeBuildMonitor::setBuilding(bool building, const std::optional<QString> &project,
                                    const std::optional<QDateTime> &since)
{
    setIsBuilding(building);
    setBuildingProject(building ? project : std::nullopt);
    // When building starts without a start time, the clock's current time is used.
    setBuildingSince(building ? std::optional<QDateTime>(since.value_or(m_clock.now())) : std::nullopt);
}

QStringList XcodeBuildMonitor::derivedDataRoots() const
{
    // The roots are checked in this order: the default DerivedData folder, Xcode's custom
    // location, a non-empty string under the extra defaults key, then the own builds folder.
    QStringList roots{m_home + QStringLiteral("/Library/Developer/Xcode/DerivedData")};
    if (const std::optional<QString> custom = xcodeCustomRoot(m_home))
        roots.append(expandTilde(*custom, m_home));
    const QVariant extra = m_defaults.object(QStringLiteral("HalvioExtraDerivedDataRoot"));
    if (extra.typeId() == QMetaType::QString && !extra.toString().isEmpty())
        roots.append(expandTilde(extra.toString(), m_home));
    roots.append(m_ownRoot);
    return roots;
}

QStringList XcodeBuildMonitor::manifestPaths() const
{
    const QString manifest = QString::fromLatin1(BuildManifest::relativePath);
    QStringList paths;
    for (const QString &root : derivedDataRoots()) {
        QStringList folders{root};
        const QDir dir(root);
        // Hidden and system entries are included, but only one level deep: each root and each of
        // its direct children is tested for the manifest.
        for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Unsorted))
            folders.append(dir.filePath(entry));
        for (const QString &folder : std::as_const(folders)) {
            const QString path = folder + u'/' + manifest;
            if (QFileInfo::exists(path))
                paths.append(path);
        }
    }
    return paths;
}

void XcodeBuildMonitor::checkManifests(bool announceNewest)
{
    std::optional<XcodeBuildResult> newest;
    for (const QString &path : manifestPaths()) {
        QDateTime modified = QFileInfo(path).lastModified().toUTC();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
        const auto seen = m_manifestDates.constFind(path);
        // A manifest whose modification date equals the stored one is not parsed again. An
        // unreadable date is stored as a fixed far-past date, so it too is parsed only once until
        // it changes.
        if (seen != m_manifestDates.cend() && *seen == modified)
            continue;
        m_manifestDates.insert(path, modified);
        const std::optional<XcodeBuildResult> result = BuildManifest::latestResultInFile(path);
        // Only manifests that changed since the last check compete, and the one with the latest
        // finishedAt wins.
        if (result && (!newest || result->finishedAt > newest->finishedAt))
            newest = result;
    }
    // A result finishing at or before the last seen finish is ignored, so rereading an old or
    // unchanged log never announces it twice.
    if (!newest || (m_lastSeenFinish && newest->finishedAt <= *m_lastSeenFinish))
        return;
    m_lastSeenFinish = newest->finishedAt;
    setLastResult(newest);
    if (announceNewest)
        announce(*newest);
}

void XcodeBuildMonitor::announce(const XcodeBuildResult &result)
{
    // The result ends the building state even if the services are still busy. Clearing the busy
    // start means that a still-busy service must stay busy for a whole new threshold before it
    // shows as building again.
    if (m_isBuilding)
        setBuilding(false, std::nullopt, std::nullopt);
    m_busySince.reset();
    if (m_settings->hapticsEnabled())
        m_feedback.hapticTap();
    const bool failed = result.status == XcodeBuildResult::Status::failed;
    if (failed && m_settings->buildFailureSound())
        m_feedback.playSound(QStringLiteral("Basso"));
    // Cancelling the earlier clear timer gives each new result its full display time: 5 s, or 8 s
    // for a failure.
    m_freshTask.cancel();
    setFreshResult(result);
    QPointer<XcodeBuildMonitor> self(this);
    m_freshTask = m_scheduler.after(failed ? failedFreshDisplay : freshDisplay, [self] {
        if (self)
            self->setFreshResult(std::nullopt);
    });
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
