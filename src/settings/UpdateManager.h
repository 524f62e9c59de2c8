#pragma once

#include "base/Scheduler.h"
#include "settings/Appcast.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Clock;
class Defaults;

// Fetches an update feed. done gets the body, or none when the feed could not
// be had (unreachable, refused, too large, too slow).
class AppcastFetcher
{
public:
    virtual ~AppcastFetcher() = default;
    virtual void fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done) = 0;
};

// Tells the user that a newer version exists, with a way to its release page.
class UpdateNotifier
{
public:
    virtual ~UpdateNotifier() = default;
    virtual void showUpdate(const QString &version, const QUrl &releasePage) = 0;
};

// Whether Halvio checks for updates on its own, when the user last checked,
// and the check itself: the feed is read and a newer version is told to the
// user. Nothing is ever downloaded or run.
class UpdateManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the app model")
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY automaticallyChecksChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastChecked WRITE setLastChecked NOTIFY lastCheckedChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)

public:
    // Automatic checks run at most this often, in seconds.
    static constexpr double automaticInterval = 24 * 3600.0;
    // The first automatic check waits this long after start.
    static constexpr double startDelay = 60.0;

    struct Config {
        QUrl feedUrl;
        // Our build number, compared against the feed's versions.
        QString buildVersion;
    };

    // Without a fetcher no feed is ever read; without a notifier nobody is told.
    UpdateManager(Defaults &defaults, Clock &clock, Scheduler &scheduler, Config config,
                  std::unique_ptr<AppcastFetcher> fetcher = {}, std::unique_ptr<UpdateNotifier> notifier = {},
                  QObject *parent = nullptr);
    ~UpdateManager() override;

    // The feed address built in, or HALVIO_APPCAST_URL when set.
    static QUrl standardFeedUrl();

    bool automaticallyChecks() const { return m_automaticallyChecks; }
    // Stores the flag (kept across runs) and starts or stops the daily check.
    void setAutomaticallyChecks(bool automaticallyChecks);

    // The last check the user started; at start, the last check of any kind
    // made in an earlier run. Invalid when there has been none.
    QDateTime lastChecked() const { return m_lastChecked; }
    // Stores the time and notifies only when it changed.
    void setLastChecked(const QDateTime &lastChecked);

    // The newer version found by the last check that found one; empty if none.
    QString availableVersion() const { return m_availableVersion; }

    // Schedules the automatic check when it is on.
    void start();

    // The user-initiated check of the tray menu, the settings window and
    // `halvio update check`: checks the feed and sets lastChecked to now.
    Q_INVOKABLE void checkForUpdates();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void automaticallyChecksChanged();
    void lastCheckedChanged();
    void availableVersionChanged();
    // Each check that got to an end, whatever it found (for tests and tools).
    void checkFinished();

private:
    void check();
    void handleFeed(const std::optional<QByteArray> &body);
    void scheduleAutomaticCheck();
    void runAutomaticCheck();

    Defaults &m_defaults;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Config m_config;
    std::unique_ptr<AppcastFetcher> m_fetcher;
    std::unique_ptr<UpdateNotifier> m_notifier;
    bool m_automaticallyChecks = true;
    // A feed read is on its way.
    bool m_fetching = false;
    QDateTime m_lastChecked;
    QString m_availableVersion;
    bool m_started = false;
    TaskHandle m_automaticCheck;
};
