/*
 * Implements SystemAudio over libpulse's threaded mainloop, whose own thread runs every libpulse
 * callback. Those callbacks read the default sink and pass results to this object's thread through
 * queued calls to onConnected, onDisconnected, onSink and onWriteDone, which update the cached
 * state. Reads answer from the cached sink; writes change the cache, send the request under the
 * mainloop lock and count pending writes, and the sink is read again once the last one completes.
 * A lost connection is retried with a doubling delay up to a cap.
 */
#include "hud/PulseSystemAudio.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>

// QtWarningMsg hides the debug messages below unless the category is enabled.
Q_LOGGING_CATEGORY(lcPulse, "halvio.hud.pulse", QtWarningMsg)

namespace {
// Holds libpulse's lock for a scope (the mainloop thread runs the callbacks).
class MainloopLock
{
public:
    explicit MainloopLock(pa_threaded_mainloop *mainloop)
        : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    // Not copyable, so each lock is released exactly once.
    MainloopLock(const MainloopLock &) = delete;
    MainloopLock &operator=(const MainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_mainloop;
};

// PA_VOLUME_NORM maps to 1.0; a boosted sink gives more than 1, which HUDManager clamps. An
// invalid volume reads as 0.
float averageOf(const pa_cvolume &volume)
{
    if (!pa_cvolume_valid(&volume))
        return 0.0f;
    return static_cast<float>(static_cast<double>(pa_cvolume_avg(&volume)) / PA_VOLUME_NORM);
}

// The channel volumes scaled so their average is `target`, keeping the balance.
pa_cvolume withAverage(const pa_cvolume &volume, float target)
{
    // Example: channels at 0.4 and 0.8 of normal average 0.6; a target of 0.3 scales both by 0.5
    // to 0.2 and 0.4. With an average of 0 every channel is set to the target. The target is
    // clamped to 0…1 and each value to PA_VOLUME_MAX.
    const double wanted = std::clamp(static_cast<double>(target), 0.0, 1.0) * PA_VOLUME_NORM;
    pa_cvolume result = volume;
    const double average = static_cast<double>(pa_cvolume_avg(&volume));
    for (unsigned i = 0; i < result.channels; ++i) {
        const double scaled = average > 0.0 ? result.values[i] * wanted / average : wanted;
        result.values[i] = static_cast<pa_volume_t>(std::clamp(std::round(scaled), 0.0, static_cast<double>(PA_VOLUME_MAX)));
    }
    return result;
}

bool sameVolume(const pa_cvolume &a, const pa_cvolume &b)
{
    return pa_cvolume_equal(&a, &b) != 0;
}
} // namespace

PulseSystemAudio::PulseSystemAudio(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    m_mainloop = pa_threaded_mainloop_new();
    // Without a running thread no context is made and no reconnect is ever scheduled.
    if (!m_mainloop || pa_threaded_mainloop_start(m_mainloop) < 0) {
        qCWarning(lcPulse) << "cannot start the PulseAudio client thread";
        return;
    }
    connectToServer();
}

PulseSystemAudio::~PulseSystemAudio()
{
    if (!m_mainloop)
        return;
    {
        // The context is dropped under the lock so the mainloop thread cannot be inside its
        // callbacks meanwhile; the lock is released before stopping, since stopping joins that
        // thread.
        MainloopLock lock(m_mainloop);
        dropContext();
    }
    // Joins the thread; nothing it posted can reach this object afterwards
    // (queued calls die with the object).
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

// With the mainloop locked: stops listening to the context and lets it go.
void PulseSystemAudio::dropContext()
{
    if (!m_context)
        return;
    // Clearing the callbacks before disconnecting keeps the disconnect from reaching
    // contextStateCallback, which would queue onDisconnected and a reconnect.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseSystemAudio::connectToServer()
{
    // Runs at construction and from the reconnect timer; any previous context is dropped first.
    // PA_CONTEXT_NOAUTOSPAWN keeps a missing server from being started.
    MainloopLock lock(m_mainloop);
    dropContext();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Halvio");
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, &PulseSystemAudio::contextStateCallback, this);
    // Connecting to a local socket does not wait for the server's answer; the
    // state callback tells when it is ready.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        qCDebug(lcPulse) << "connect failed:" << pa_strerror(pa_context_errno(m_context));
        // A failed connect goes through onDisconnected, so it is retried with the same backoff.
        QMetaObject::invokeMethod(this, &PulseSystemAudio::onDisconnected, Qt::QueuedConnection);
    }
}

void PulseSystemAudio::contextStateCallback(pa_context *context, void *userdata)
{
    auto *self = static_cast<PulseSystemAudio *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *, pa_subscription_event_type_t type, uint32_t, void *data) {
                const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                // Server events cover a change of default sink; each qualifying event re-reads the
                // default sink from scratch.
                if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                    static_cast<PulseSystemAudio *>(data)->querySinkLocked();
            },
            self);
        pa_operation *op = pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr);
        if (op)
            pa_operation_unref(op);
        // onConnected is queued before the query starts, so m_connected is already true when the
        // first onSink runs on this object's thread.
        QMetaObject::invokeMethod(self, &PulseSystemAudio::onConnected, Qt::QueuedConnection);
        self->querySinkLocked();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        QMetaObject::invokeMethod(self, &PulseSystemAudio::onDisconnected, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void PulseSystemAudio::querySinkLocked()
{
    // Runs on libpulse's thread or under its lock: the default sink's name
    // first, then that sink.
    pa_operation *op = pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *info, void *data) {
            auto *self = static_cast<PulseSystemAudio *>(data);
            // No server info or no default sink reports no sink.
            if (!info || !info->default_sink_name) {
                QMetaObject::invokeMethod(self, [self] { self->onSink(std::nullopt); }, Qt::QueuedConnection);
                return;
            }
            pa_operation *sinkOp = pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context *, const pa_sink_info *sink, int eol, void *data) {
                    auto *self = static_cast<PulseSystemAudio *>(data);
                    // A negative eol is an error and reports no sink; the end-of-list call with a
                    // null sink is ignored.
                    if (eol < 0) {
                        QMetaObject::invokeMethod(self, [self] { self->onSink(std::nullopt); }, Qt::QueuedConnection);
                        return;
                    }
                    if (!sink)
                        return;
                    Sink known;
                    known.name = QByteArray(sink->name);
                    known.volume = sink->volume;
                    known.muted = sink->mute != 0;
                    // A sink that takes only compressed streams passes them
                    // through untouched: its volume cannot be set.
                    for (uint8_t i = 0; i < sink->n_formats; ++i) {
                        if (sink->formats[i] && sink->formats[i]->encoding == PA_ENCODING_PCM)
                            known.takesPcm = true;
                    }
                    // A sink listing no formats is treated as taking PCM.
                    if (sink->n_formats == 0)
                        known.takesPcm = true;
                    // known is copied into the queued call, so it outlives the data libpulse
                    // passed to this callback.
                    QMetaObject::invokeMethod(self, [self, known] { self->onSink(known); }, Qt::QueuedConnection);
                },
                self);
            if (sinkOp)
                pa_operation_unref(sinkOp);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSystemAudio::onConnected()
{
    // A successful connection resets the backoff to reconnectInterval.
    m_reconnect.cancel();
    m_reconnectDelay = reconnectInterval;
    m_connected = true;
}

void PulseSystemAudio::onDisconnected()
{
    const bool hadSink = m_haveSink;
    m_connected = false;
    m_haveSink = false;
    // Replies to writes on the lost context never come, so the count restarts at 0.
    m_pendingWrites = 0;
    if (hadSink)
        notifyAvailabilityChange();
    // Only one reconnect is pending at a time; the delays run reconnectInterval, twice that, four
    // times, and so on up to maxReconnectInterval.
    if (m_reconnect.isPending())
        return;
    QPointer<PulseSystemAudio> self(this);
    const double delay = m_reconnectDelay;
    m_reconnectDelay = std::min(m_reconnectDelay * 2, maxReconnectInterval);
    m_reconnect = m_scheduler.after(delay, [self] {
        if (self)
            self->connectToServer();
    });
}

void PulseSystemAudio::onSink(const std::optional<Sink> &sink)
{
    const bool couldControl = canControlVolume();
    if (!sink) {
        m_haveSink = false;
        if (couldControl)
            notifyAvailabilityChange();
        return;
    }
    // While our own writes are on their way the server reports states we
    // caused; the state after the last of them is read when it completes.
    if (m_pendingWrites > 0 && m_haveSink && sink->name == m_sink.name)
        return;
    // The first sink learned raises no onChange, so connecting does not show the overlay; a new
    // default sink or a volume or mute change does.
    const bool first = !m_haveSink;
    const bool sameSink = m_haveSink && sink->name == m_sink.name;
    const bool changed = !sameSink || !sameVolume(sink->volume, m_sink.volume) || sink->muted != m_sink.muted;
    m_sink = *sink;
    m_haveSink = true;
    // Availability is reported whenever canControlVolume flips, for example on moving to a sink
    // that takes no PCM.
    if (canControlVolume() != couldControl)
        notifyAvailabilityChange();
    if (changed && !first)
        notifyChange();
}

void PulseSystemAudio::onWriteDone()
{
    // Only the completion of the last outstanding write re-reads the sink; without a context
    // nothing is queried.
    if (m_pendingWrites > 0 && --m_pendingWrites == 0 && m_context) {
        MainloopLock lock(m_mainloop);
        querySinkLocked();
    }
}

bool PulseSystemAudio::canControlVolume() const
{
    // Needs a live connection, a known default sink and a sink that takes PCM.
    return m_connected && m_haveSink && m_sink.takesPcm;
}

float PulseSystemAudio::volume() const
{
    return m_haveSink ? averageOf(m_sink.volume) : 0.0f;
}

bool PulseSystemAudio::isMuted() const
{
    return m_haveSink && m_sink.muted;
}

namespace {
void writeDone(pa_context *, int success, void *data)
{
    auto *self = static_cast<QObject *>(data);
    if (!success)
        qCDebug(lcPulse) << "a volume or mute write failed";
    // Runs on the mainloop thread; onWriteDone is invoked by name, so it must stay invokable
    // through the meta-object system.
    QMetaObject::invokeMethod(self, "onWriteDone", Qt::QueuedConnection);
}
} // namespace

void PulseSystemAudio::setVolume(float volume)
{
    if (!canControlVolume())
        return;
    // The cache changes before the request so volume() returns the written value at once, which
    // HUDManager reads back right after.
    m_sink.volume = withAverage(m_sink.volume, volume);
    MainloopLock lock(m_mainloop);
    if (pa_operation *op = pa_context_set_sink_volume_by_name(m_context, m_sink.name.constData(), &m_sink.volume, writeDone, this)) {
        // Counted only when libpulse accepted the request, matching the one writeDone call it will
        // make.
        ++m_pendingWrites;
        pa_operation_unref(op);
    }
}

void PulseSystemAudio::setMuted(bool muted)
{
    if (!canControlVolume())
        return;
    // As in setVolume, isMuted() reflects the write at once.
    m_sink.muted = muted;
    MainloopLock lock(m_mainloop);
    if (pa_operation *op = pa_context_set_sink_mute_by_name(m_context, m_sink.name.constData(), muted ? 1 : 0, writeDone, this)) {
        ++m_pendingWrites;
        pa_operation_unref(op);
    }
}
