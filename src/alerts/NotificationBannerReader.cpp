/*
 * Keeps the notifications believed to be on screen, built from the source's messages, and after
 * each arrival schedules one delayed pass that turns them into banners on a background runner.
 * receive() adds, pairs and removes entries. remove() keeps entries that no pass has read in
 * m_goneUnread, so short-lived notifications are still read. process() forgets banner texts older
 * than seenLifetime and records new ones. It reports them only once a baseline exists and the pass
 * is not crowded. When more arrived during a pass, the next pass is scheduled.
 */
#include "alerts/NotificationBannerReader.h"

#include "base/Clock.h"
#include "base/SerialQueue.h"

#include <QPointer>

#include <algorithm>

NotificationBannerReader::NotificationBannerReader(
    std::unique_ptr<NotificationSource> source, Clock &clock, Scheduler &scheduler, Runner runner, QObject *parent)
    : QObject(parent)
    , m_source(source ? std::move(source) : std::make_unique<NoNotificationSource>())
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_runner(std::move(runner))
{
    // Callbacks go through a QPointer, so any that run after this reader is destroyed do nothing.
    QPointer<NotificationBannerReader> self(this);
    m_source->onMessage = [self](const NotificationMessage &message) {
        if (self)
            self->receive(message);
    };
    m_source->onMonitoringChanged = [self](bool monitoring) {
        if (self)
            self->setIsMonitoring(monitoring);
    };
    // The default runner makes its serial queue on first use and owns it here, so passes read off
    // the main thread.
    if (!m_runner) {
        m_runner = [this](std::function<QList<NotificationBanner>()> work, std::function<void(QList<NotificationBanner>)> done) {
            if (!m_queue)
                m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.morrowfen.halvioapp.banners"));
            m_queue->run(this, std::move(work), std::move(done));
        };
    }
}

NotificationBannerReader::~NotificationBannerReader()
{
    // The callbacks are cleared before stop(), so the source's last monitoring change cannot reach
    // a reader being destroyed.
    m_source->onMessage = nullptr;
    m_source->onMonitoringChanged = nullptr;
    m_source->stop();
}

bool NotificationBannerReader::isRunning() const
{
    return m_isRunning;
}

bool NotificationBannerReader::isMonitoring() const
{
    return m_isMonitoring;
}

void NotificationBannerReader::start()
{
    if (m_isRunning)
        return;
    setIsRunning(true);
    m_source->start();
    // The baseline pass: records whatever is heard until then.
    schedulePass();
}

void NotificationBannerReader::stop()
{
    // Drops every tracked entry, the pending pass and the baseline. The remembered texts in m_seen
    // are kept.
    m_passTask.cancel();
    m_source->stop();
    m_onScreen.clear();
    m_goneUnread.clear();
    m_dirty = false;
    m_hasBaseline = false;
    setIsRunning(false);
}

void NotificationBannerReader::setIsRunning(bool isRunning)
{
    if (m_isRunning == isRunning)
        return;
    m_isRunning = isRunning;
    Q_EMIT isRunningChanged();
}

void NotificationBannerReader::setIsMonitoring(bool isMonitoring)
{
    if (m_isMonitoring == isMonitoring)
        return;
    m_isMonitoring = isMonitoring;
    Q_EMIT isMonitoringChanged();
}

void NotificationBannerReader::receive(const NotificationMessage &message)
{
    if (!m_isRunning)
        return;
    using Kind = NotificationMessage::Kind;
    switch (message.kind) {
    case Kind::notify: {
        // A nonzero replaced id drops the entry it replaces. The new entry gets its own id only
        // when the server's reply arrives.
        if (message.id != 0)
            removeWhere([&](const Entry &e) { return e.id == message.id; });
        Entry entry;
        entry.peer = message.peer;
        entry.serial = message.serial;
        entry.posted = {message.appName, message.summary, message.body, true};
        // A negative timeout uses defaultExpiry (5 s). A timeout of 0 gives no timer at all. Any
        // other value is in milliseconds, so 3000 gives 3.0 s.
        const double expiresIn = message.expireTimeout < 0 ? defaultExpiry : message.expireTimeout / 1000.0;
        add(std::move(entry), expiresIn);
        break;
    }
    case Kind::notifyReply: {
        // Finds the first non-GNOME entry that is still waiting for an id and has the call's
        // serial and peer.
        auto it = std::find_if(m_onScreen.begin(), m_onScreen.end(), [&](const Entry &e) {
            return e.id == 0 && e.gtkKey.isEmpty() && e.serial == message.serial && e.peer == message.peer;
        });
        if (it == m_onScreen.end())
            break;
        if (message.ok) {
            it->id = message.id;
        } else {
            // Nobody showed it.
            it->passed = true;
            // The entry is marked passed first, so remove() does not keep it for the next pass.
            remove(it);
        }
        break;
    }
    case Kind::closed:
        // Id 0 never matches, so a closed signal cannot remove entries still waiting for their
        // reply.
        removeWhere([&](const Entry &e) { return e.id == message.id && e.id != 0; });
        break;
    case Kind::gtkAdd: {
        Entry entry;
        // The NUL keeps different pairs apart: "ab" with id "c" and "a" with id "bc" would
        // otherwise give the same key.
        entry.gtkKey = message.appName + QChar(0) + message.gtkId;
        removeWhere([&](const Entry &e) { return e.gtkKey == entry.gtkKey; });
        entry.posted = {message.appName, message.summary, message.body, false};
        add(std::move(entry), defaultExpiry);
        break;
    }
    case Kind::gtkRemove: {
        const QString key = message.appName + QChar(0) + message.gtkId;
        removeWhere([&](const Entry &e) { return e.gtkKey == key; });
        break;
    }
    }
}

void NotificationBannerReader::add(Entry entry, double expiresIn)
{
    // At maxTracked (64) entries, the oldest are removed first; remove() saves any that no pass
    // has read.
    while (m_onScreen.size() >= size_t(maxTracked))
        remove(m_onScreen.begin());
    entry.sequence = ++m_sequence;
    m_onScreen.push_back(std::move(entry));
    // With a zero expiry there is no timer; the entry stays until it is closed, replaced or pushed
    // out.
    if (expiresIn > 0) {
        const quint64 sequence = m_onScreen.back().sequence;
        QPointer<NotificationBannerReader> self(this);
        // The timer finds its entry by sequence, not by iterator, so it still works, or matches
        // nothing, after other removals.
        m_onScreen.back().expiry = m_scheduler.after(expiresIn, [self, sequence] {
            if (self)
                self->removeWhere([sequence](const Entry &e) { return e.sequence == sequence; });
        });
    }
    m_dirty = true;
    schedulePass();
}

void NotificationBannerReader::remove(std::list<Entry>::iterator it)
{
    if (!it->passed) {
        // m_goneUnread is also capped at maxTracked and drops its oldest entry first.
        if (m_goneUnread.size() >= maxTracked)
            m_goneUnread.removeFirst();
        m_goneUnread.append({it->sequence, it->posted});
    }
    // The expiry task may be the caller: let it finish before it is destroyed.
    TaskHandle expiry = std::move(it->expiry);
    m_onScreen.erase(it);
    expiry.cancel();
}

void NotificationBannerReader::removeWhere(const std::function<bool(const Entry &)> &predicate)
{
    // next is taken before remove() erases the current node; erasing from a std::list invalidates
    // only that iterator.
    for (auto it = m_onScreen.begin(); it != m_onScreen.end();) {
        auto next = std::next(it);
        if (predicate(*it))
            remove(it);
        it = next;
    }
}

void NotificationBannerReader::schedulePass()
{
    // At most one pass is pending at a time, so arrivals during the delay join it.
    if (!m_isRunning || m_passTask.isPending())
        return;
    QPointer<NotificationBannerReader> self(this);
    m_passTask = m_scheduler.after(passDelay, [self] {
        if (self)
            self->scan();
    });
}

void NotificationBannerReader::scan()
{
    // A slow pass is never overlapped; the one running picks up the rest when it ends.
    if (m_isScanning)
        return;

    // Everything on screen, and what came and went since the last pass, in arrival order.
    QList<std::pair<quint64, PostedNotification>> snapshot = m_goneUnread;
    m_goneUnread.clear();
    // Entries still on screen are marked as read, so a later removal does not queue them again.
    for (Entry &entry : m_onScreen) {
        snapshot.append({entry.sequence, entry.posted});
        entry.passed = true;
    }
    // Gone and on-screen entries are merged by sequence into arrival order. For example, gone
    // entry 3 with on-screen entries 2 and 5 gives 2, 3, 5.
    std::stable_sort(snapshot.begin(), snapshot.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<PostedNotification> posted;
    posted.reserve(snapshot.size());
    for (auto &item : snapshot)
        posted.append(std::move(item.second));
    // Arrivals from here on set m_dirty again, and process() then schedules the follow-up pass.
    m_dirty = false;
    m_isScanning = true;

    QPointer<NotificationBannerReader> self(this);
    // The work owns its list of notifications and touches nothing in the reader. The result
    // returns through a QPointer.
    m_runner(
        [posted = std::move(posted)] {
            QList<NotificationBanner> banners;
            for (const PostedNotification &notification : posted) {
                if (std::optional<NotificationBanner> banner = NotificationText::banner(notification))
                    banners.append(std::move(*banner));
            }
            return banners;
        },
        [self](QList<NotificationBanner> banners) {
            if (self)
                self->process(banners);
        });
}

void NotificationBannerReader::process(const QList<NotificationBanner> &banners)
{
    m_isScanning = false;
    ++m_passCount;
    const double now = m_clock.monotonicSeconds();
    // Forgets texts remembered for seenLifetime (600 s) or longer, so they can be reported again.
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (now - it.value() >= seenLifetime)
            it = m_seen.erase(it);
        else
            ++it;
    }
    // Decided once per pass. With no baseline, or with 4 or more banners, every new text is
    // remembered but none is reported.
    const bool mayReport = m_hasBaseline && banners.size() < crowdSize;
    for (const NotificationBanner &banner : banners) {
        const QString key = banner.fullText();
        // A text already remembered, from this pass or from a recent one, is skipped.
        if (m_seen.contains(key))
            continue;
        // At maxSeen, the entry with the smallest value, the earliest remembered time, is
        // forgotten.
        if (m_seen.size() >= maxSeen) {
            auto oldest = std::min_element(m_seen.begin(), m_seen.end());
            m_seen.erase(oldest);
        }
        m_seen.insert(key, now);
        if (mayReport && onBanner)
            onBanner(banner);
    }
    m_hasBaseline = true;
    // Something arrived while this pass was reading, so another pass follows.
    if (m_dirty)
        schedulePass();
}
