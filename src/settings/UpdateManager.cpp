/*
 * Keeps the automatic-check preference and the check times, schedules the daily automatic check,
 * and runs checks through the injected fetcher and notifier. The constructor loads the flag and
 * the stored last-check time. No automatic check is scheduled until start has been called, and
 * each automatic check schedules the next. check records the time, allows one fetch at a time and
 * passes the body to handleFeed. handleFeed compares the feed's newest version with the build's
 * and tells the notifier. A check not dropped as a duplicate emits checkFinished, either at once
 * when there is nothing to fetch or once the fetcher answers.
 */
#include "settings/UpdateManager.h"

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/StateJson.h"

#include <QLoggingCategory>
#include <QPointer>

// Debug messages in this category stay hidden unless logging rules enable them, since the default
// level is warnings.
Q_LOGGING_CATEGORY(lcUpdates, "halvio.updates", QtWarningMsg)

namespace {
const QString automaticallyChecksKey = QStringLiteral("automaticallyChecks");
// Every check, automatic or not: when the next automatic one is due, and the
// "Last checked" time of the next run.
const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheckDate");
} // namespace

UpdateManager::UpdateManager(Defaults &defaults, Clock &clock, Scheduler &scheduler, Config config,
                             std::unique_ptr<AppcastFetcher> fetcher, std::unique_ptr<UpdateNotifier> notifier,
                             QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_config(std::move(config))
    , m_fetcher(std::move(fetcher))
    , m_notifier(std::move(notifier))
{
    // With the default registered, a flag never stored reads as true.
    m_defaults.registerDefaults({{automaticallyChecksKey, true}});
    m_automaticallyChecks = m_defaults.boolValue(automaticallyChecksKey);
    // An empty or malformed stored time parses as invalid, which leaves m_lastChecked invalid.
    const QDateTime last = QDateTime::fromString(m_defaults.stringValue(lastUpdateCheckKey), Qt::ISODateWithMs);
    if (last.isValid())
        m_lastChecked = last;
}

UpdateManager::~UpdateManager() = default;

QUrl UpdateManager::standardFeedUrl()
{
    // The environment variable wins when set; a malformed value gives an invalid URL, which check
    // then refuses.
    const QString overridden = qEnvironmentVariable("HALVIO_APPCAST_URL");
    if (!overridden.isEmpty())
        return QUrl(overridden, QUrl::StrictMode);
    return QUrl(QStringLiteral(HALVIO_APPCAST_URL), QUrl::StrictMode);
}

void UpdateManager::setAutomaticallyChecks(bool automaticallyChecks)
{
    const bool changed = m_automaticallyChecks != automaticallyChecks;
    m_automaticallyChecks = automaticallyChecks;
    // Written every time, so the store always has the user's last word.
    m_defaults.setValue(automaticallyChecksKey, automaticallyChecks);
    // Rescheduling only on a change keeps an already pending automatic check in place.
    if (changed) {
        scheduleAutomaticCheck();
        Q_EMIT automaticallyChecksChanged();
    }
}

void UpdateManager::setLastChecked(const QDateTime &lastChecked)
{
    // The same instant in another time zone is stored too, but notifies no one.
    const bool changed = m_lastChecked != lastChecked || m_lastChecked.isValid() != lastChecked.isValid();
    // Assigned even when not changed, so the stored time zone follows the caller's.
    m_lastChecked = lastChecked;
    if (changed)
        Q_EMIT lastCheckedChanged();
}

void UpdateManager::start()
{
    // Until this is set, scheduleAutomaticCheck schedules nothing, even with the flag on.
    m_started = true;
    scheduleAutomaticCheck();
}

void UpdateManager::checkForUpdates()
{
    check();
    // Set to now even when the check was dropped or fails.
    setLastChecked(m_clock.now());
}

void UpdateManager::scheduleAutomaticCheck()
{
    // Cancelled first, so at most one automatic check is ever pending.
    m_automaticCheck.cancel();
    if (!m_started || !m_automaticallyChecks)
        return;
    // Example: a check 10 hours ago gives 86400 - 36000 = 50400 s; one 30 hours ago gives a
    // negative wait, raised to 60 s; no stored check also gives 60 s.
    double wait = startDelay;
    const QDateTime last = QDateTime::fromString(m_defaults.stringValue(lastUpdateCheckKey), Qt::ISODateWithMs);
    if (last.isValid()) {
        const double since = double(last.msecsTo(m_clock.now())) / 1000.0;
        // A clock set back counts as just checked.
        wait = std::max(startDelay, since < 0 ? automaticInterval : automaticInterval - since);
    }
    QPointer<UpdateManager> self(this);
    // The guard keeps a task that fires after destruction from touching the object.
    m_automaticCheck = m_scheduler.after(wait, [self] {
        if (self)
            self->runAutomaticCheck();
    });
}

void UpdateManager::runAutomaticCheck()
{
    check();
    // check has already stored the time, so the next wait is a full automaticInterval.
    scheduleAutomaticCheck();
}

void UpdateManager::check()
{
    // A check asked for while one is on its way is answered by that one:
    // a burst of requests reads the feed once, not once each.
    if (m_fetching)
        return;
    // Stored before fetching, so a refused or failed check still pushes the next automatic one a
    // full day away.
    m_defaults.setValue(lastUpdateCheckKey, m_clock.now().toUTC().toString(Qt::ISODateWithMs));
    if (!m_fetcher || !Appcast::isAllowedUrl(m_config.feedUrl)) {
        qCDebug(lcUpdates) << "not checking" << m_config.feedUrl << "(no fetcher or not https)";
        Q_EMIT checkFinished();
        return;
    }
    QPointer<UpdateManager> self(this);
    m_fetching = true;
    m_fetcher->fetch(m_config.feedUrl, [self](std::optional<QByteArray> body) {
        if (!self)
            return;
        // Cleared before handleFeed, so a check requested from its signals is not dropped.
        self->m_fetching = false;
        self->handleFeed(body);
    });
}

void UpdateManager::handleFeed(const std::optional<QByteArray> &body)
{
    if (!body) {
        Q_EMIT checkFinished();
        return;
    }
    QString error;
    const std::optional<AppcastItem> newest = Appcast::newestItem(*body, &error);
    if (!error.isEmpty())
        qCDebug(lcUpdates) << "feed not read:" << error;
    // Only a strictly newer version counts; the notifier is told on every such check, but the
    // signal fires only when the version text changes.
    if (newest && Appcast::compareVersions(newest->version, m_config.buildVersion) > 0) {
        const QString version = newest->displayVersion();
        if (m_availableVersion != version) {
            m_availableVersion = version;
            Q_EMIT availableVersionChanged();
        }
        if (m_notifier)
            m_notifier->showUpdate(version, newest->releasePage);
    }
    Q_EMIT checkFinished();
}

QJsonObject UpdateManager::stateJson() const
{
    return {
        {QStringLiteral("automaticallyChecks"), m_automaticallyChecks},
        {QStringLiteral("lastChecked"), StateJson::time(m_lastChecked)},
        {QStringLiteral("availableVersion"),
         m_availableVersion.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_availableVersion)},
    };
}
