#pragma once

#include "agents/AgentEvent.h"
#include "base/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class QFileSystemWatcher;

// Reads the event files that the hook script drops into the inbox folder:
// each visible *.json file becomes an event and is deleted. Watches the
// folder and polls it every 3 seconds as a backstop. Main thread only.
class AgentEventInbox : public QObject
{
public:
    static constexpr double pollInterval = 3.0;

    AgentEventInbox(const QString &folder, Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
    ~AgentEventInbox() override;

    // Called with each non-empty batch, oldest event first. Set before start().
    std::function<void(const QList<AgentEvent> &)> onEvents;

    // Creates the folder, starts watching it, drains it once, then polls it.
    void start();
    // One pass over the folder: reads, deletes and hands over every event file.
    void drain();

    // One event file's content, or none when it is not a valid event.
    static std::optional<AgentEvent> parse(const QByteArray &data, const QDateTime &date);

    QString folder() const { return m_folder; }

private:
    void watch();

    QString m_folder;
    Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    TaskHandle m_fallbackTimer;
};
