/*
 * Turns the JSON files dropped into one folder into AgentEvent batches. Each pass lists the
 * folder, parses every visible .json file, deletes it whether or not it parsed, sorts the results
 * by date and passes them to onEvents. Passes are triggered by a QFileSystemWatcher and by a
 * periodic scheduler task. Both callbacks hold a QPointer, so a pass that fires after the inbox is
 * destroyed does nothing.
 */
#include "agents/AgentEventInbox.h"

#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace {
// A missing key and a non-string value (number, null, object) both give none, so a wrongly typed
// field never becomes empty text.
std::optional<QString> stringValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The fallback key is read only when the first key is absent or not a string; a payload holding
// only the fallback key yields its value.
std::optional<QString> firstString(const QJsonObject &object, const QString &key, const QString &fallbackKey)
{
    if (std::optional<QString> value = stringValue(object, key))
        return value;
    return stringValue(object, fallbackKey);
}
} // namespace

AgentEventInbox::AgentEventInbox(const QString &folder, Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_clock(clock)
    , m_scheduler(scheduler)
{ }

AgentEventInbox::~AgentEventInbox() = default;

void AgentEventInbox::start()
{
    QDir().mkpath(m_folder);
    // Watch before the first pass, so that a file arriving in between is not
    // left for the poll.
    watch();
    drain();
    QPointer<AgentEventInbox> self(this);
    // The returned handle is kept in a member, so the poll lasts as long as the inbox does.
    m_fallbackTimer = m_scheduler.every(pollInterval, [self] {
        if (self)
            self->drain();
    });
}

void AgentEventInbox::watch()
{
    // The watcher and its single connection are made once; later calls only re-add the folder when
    // it has dropped out.
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        QPointer<AgentEventInbox> self(this);
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [self] {
            if (self)
                self->drain();
        });
    }
    // A folder that was removed drops out of the watch; it is watched again
    // once it exists (the poll calls this), and the poll covers the gap.
    if (m_watcher->directories().isEmpty() && QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
}

void AgentEventInbox::drain()
{
    // m_watcher is null until start(), so a drain() before start() never begins watching.
    if (m_watcher)
        watch();
    const QDir dir(m_folder);
    if (!dir.exists())
        return;
    // Hidden files (the script's temporary ones) are not listed.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<AgentEvent> events;
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != u"json")
            continue;
        // Example: where birthTime() is invalid, every file in this pass gets the clock's current
        // time and they tie when sorted.
        QDateTime date = entry.birthTime();
        if (!date.isValid())
            date = m_clock.now();
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            file.close();
            if (std::optional<AgentEvent> event = parse(data, date))
                events.append(std::move(*event));
        }
        // A file that cannot be deleted is read again on the next pass.
        QFile::remove(entry.filePath());
    }
    // The listing is unsorted, so events with equal dates stay in whatever order the file system
    // listed them.
    std::stable_sort(events.begin(), events.end(), [](const AgentEvent &a, const AgentEvent &b) { return a.date < b.date; });
    if (!events.isEmpty() && onEvents)
        onEvents(events);
}

std::optional<AgentEvent> AgentEventInbox::parse(const QByteArray &data, const QDateTime &date)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A top-level array or scalar counts as invalid, just like malformed JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject envelope = document.object();
    const QJsonValue agentValue = envelope.value(QStringLiteral("agent"));
    if (!agentValue.isString())
        return std::nullopt;
    const std::optional<AgentKind> agent = AgentEnums::agentKindFromString(agentValue.toString());
    if (!agent)
        return std::nullopt;
    const QJsonValue name = envelope.value(QStringLiteral("event"));
    if (!name.isString())
        return std::nullopt;
    // A missing or non-object payload reads as an empty object, which leaves every optional field
    // none.
    const QJsonObject payload = envelope.value(QStringLiteral("payload")).toObject();

    AgentEvent event;
    event.agent = *agent;
    event.name = name.toString();
    event.sessionID = firstString(payload, QStringLiteral("session_id"), QStringLiteral("thread-id"));
    event.cwd = stringValue(payload, QStringLiteral("cwd"));
    event.toolName = stringValue(payload, QStringLiteral("tool_name"));
    event.message = firstString(payload, QStringLiteral("message"), QStringLiteral("last-assistant-message"));
    event.date = date;
    return event;
}
