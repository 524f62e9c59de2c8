#pragma once

#include "settings/UpdateManager.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>

class QNetworkAccessManager;

// Reads the feed with QNetworkAccessManager: https only (http only to a
// loopback host), no redirect to a less safe address, a bounded wait and a
// bounded size.
class NetworkAppcastFetcher final : public QObject, public AppcastFetcher
{
    Q_OBJECT

public:
    // The longest a fetch may take by default, in milliseconds.
    static constexpr int defaultTimeoutMs = 30000;

    explicit NetworkAppcastFetcher(int timeoutMs = defaultTimeoutMs, QObject *parent = nullptr);
    ~NetworkAppcastFetcher() override;
    void fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done) override;

private:
    int m_timeoutMs;
    QNetworkAccessManager *m_network = nullptr;
};

// Reads the feed in a short-lived helper: this program started with
// fetchFeedOption, which reads it with NetworkAppcastFetcher and writes the
// body to its standard output. A fetch loads TLS, proxy and resolver
// libraries, several MB that would otherwise stay in the app for good after
// its once-a-day check. The helper's output is bounded like the feed, and its
// run by the fetch's timeout.
class ProcessAppcastFetcher final : public QObject, public AppcastFetcher
{
    Q_OBJECT

public:
    static constexpr const char *fetchFeedOption = "--fetch-update-feed";

    explicit ProcessAppcastFetcher(QString program, int timeoutMs = NetworkAppcastFetcher::defaultTimeoutMs,
                                   QObject *parent = nullptr);
    void fetch(const QUrl &url, std::function<void(std::optional<QByteArray>)> done) override;

    // The helper's side, in a QCoreApplication: returns its exit status.
    static int runHelper(const QString &url, int timeoutMs = NetworkAppcastFetcher::defaultTimeoutMs);

private:
    QString m_program;
    int m_timeoutMs;
};

// A desktop notification (org.freedesktop.Notifications) with a button that
// opens the release page in the browser.
class DBusUpdateNotifier final : public QObject, public UpdateNotifier
{
    Q_OBJECT

public:
    // opener: what opens the release page (the desktop's handler in the app).
    explicit DBusUpdateNotifier(QDBusConnection bus, std::function<void(const QUrl &)> opener = {},
                                QObject *parent = nullptr);
    void showUpdate(const QString &version, const QUrl &releasePage) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    std::function<void(const QUrl &)> m_opener;
    QHash<uint, QUrl> m_pages;
};
