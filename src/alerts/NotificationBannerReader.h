#pragma once

#include "alerts/NotificationBanner.h"
#include "alerts/NotificationSource.h"
#include "alerts/NotificationText.h"
#include "base/Scheduler.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <list>
#include <memory>

class Clock;
class SerialQueue;

// Reads the notifications on screen and reports each new one once.
//
// The notifications on screen are those posted and not yet closed, replaced
// or expired, as heard from a NotificationSource. Whenever one arrives, a
// pass follows shortly: it reads every notification on screen, plus any that
// arrived since the last pass and are already gone, as banners (off the main
// thread), and reports the new ones. So nothing runs while the screen shows
// no notification, and a notification is reported within a fraction of a
// second even when it closed at once.
//
// The first pass after creation or after stop() is the baseline: it records
// what it finds and reports nothing, so notifications already showing when
// alerts were switched on never fire. A pass that finds 4 or more banners at
// once records them and reports none. A banner's text is remembered for
// 600 s; the same text again within that time is not reported.
class NotificationBannerReader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)

public:
    // How long a pass waits after the first arrival, so a burst is read together.
    static constexpr double passDelay = 0.25;
    // How long a notification with the server's default timeout stays on screen.
    static constexpr double defaultExpiry = 5.0;
    // How long a banner's text is remembered.
    static constexpr double seenLifetime = 600.0;
    // A pass with this many banners or more reports none of them.
    static constexpr int crowdSize = 4;
    // Most notifications kept as on screen (a flood drops the oldest).
    static constexpr int maxTracked = 64;
    // Most banner texts remembered (a flood forgets the oldest first).
    static constexpr int maxSeen = 1024;

    // Reads banners in the background and hands them to done() on the main thread.
    using Runner = std::function<void(
        std::function<QList<NotificationBanner>()> work, std::function<void(QList<NotificationBanner>)> done)>;

    // Without a runner, passes read on the serial queue "com.morrowfen.halvioapp.banners".
    NotificationBannerReader(std::unique_ptr<NotificationSource> source, Clock &clock, Scheduler &scheduler, Runner runner = {},
        QObject *parent = nullptr);
    ~NotificationBannerReader() override;

    // Whether the reader has been started and not stopped since.
    bool isRunning() const;
    // Whether notifications can be heard right now.
    bool isMonitoring() const;
    bool hasBaseline() const { return m_hasBaseline; }
    bool isScanning() const { return m_isScanning; }
    // How many notifications are on screen as far as the reader knows.
    int onScreenCount() const { return int(m_onScreen.size()); }
    // How many banner texts are remembered.
    int seenCount() const { return int(m_seen.size()); }
    // How many passes have completed since creation.
    quint64 passCount() const { return m_passCount; }

    // Begins reading; does nothing when already running.
    void start();
    // Stops reading; the next start() takes a fresh look at what is already on
    // screen. A pass already reading still completes and only records.
    void stop();

    // Reads what is on screen now (normally called shortly after an arrival).
    void scan();

    // Told of every new banner, on the main thread. Does nothing until the owner installs it.
    std::function<void(const NotificationBanner &)> onBanner = [](const NotificationBanner &) {};

Q_SIGNALS:
    void isRunningChanged();
    void isMonitoringChanged();

private:
    struct Entry {
        quint64 sequence = 0;
        QString peer; // for a notify call: who called, and with which serial
        quint32 serial = 0;
        quint32 id = 0; // the server's id once its reply is in
        QString gtkKey; // for a GNOME notification: application and notification id
        PostedNotification posted;
        bool passed = false; // read by a pass
        TaskHandle expiry;
    };

    void setIsRunning(bool isRunning);
    void setIsMonitoring(bool isMonitoring);
    void receive(const NotificationMessage &message);
    void add(Entry entry, double expiresIn);
    // Takes an entry off screen; one no pass has read yet is kept for the next pass.
    void remove(std::list<Entry>::iterator it);
    void removeWhere(const std::function<bool(const Entry &)> &predicate);
    void schedulePass();
    void process(const QList<NotificationBanner> &banners);

    std::unique_ptr<NotificationSource> m_source;
    Clock &m_clock;
    Scheduler &m_scheduler;
    Runner m_runner;
    std::unique_ptr<SerialQueue> m_queue;

    std::list<Entry> m_onScreen;
    // Arrived since the last pass and already gone, in arrival order.
    QList<std::pair<quint64, PostedNotification>> m_goneUnread;
    quint64 m_sequence = 0;
    TaskHandle m_passTask;
    bool m_dirty = false;

    QHash<QString, double> m_seen;
    bool m_hasBaseline = false;
    bool m_isScanning = false;
    bool m_isRunning = false;
    bool m_isMonitoring = false;
    quint64 m_passCount = 0;
};
