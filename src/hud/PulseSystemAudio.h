#pragma once

#include "base/Scheduler.h"
#include "hud/HUDBackends.h"

#include <QByteArray>
#include <QObject>

#include <optional>

#include <pulse/volume.h>

struct pa_context;
struct pa_threaded_mainloop;

// The default sink of the PulseAudio server (PipeWire's pulse server too).
// libpulse runs on its own thread; what it learns is handed to the main
// thread, where reads answer from the last known state without waiting.
// A lost or missing server is asked for again after reconnectInterval
// seconds, then twice as long each time up to maxReconnectInterval.
class PulseSystemAudio final : public QObject, public SystemAudio
{
    Q_OBJECT

public:
    static constexpr double reconnectInterval = 2.0;
    static constexpr double maxReconnectInterval = 60.0;

    explicit PulseSystemAudio(Scheduler &scheduler, QObject *parent = nullptr);
    ~PulseSystemAudio() override;

    bool canControlVolume() const override;
    float volume() const override;
    bool isMuted() const override;
    void setVolume(float volume) override;
    void setMuted(bool muted) override;

    // True once the server answered and while the connection holds.
    bool isConnected() const { return m_connected; }

    // What is known of the default sink.
    struct Sink {
        QByteArray name;
        pa_cvolume volume{};
        bool muted = false;
        bool takesPcm = false;
    };

private Q_SLOTS:
    void onWriteDone();

private:
    void dropContext();
    void connectToServer();
    void onConnected();
    void onDisconnected();
    void onSink(const std::optional<Sink> &sink);
    // Asks the server for the default sink again (on any thread holding the lock).
    void querySinkLocked();

    static void contextStateCallback(pa_context *context, void *userdata);

    Scheduler &m_scheduler;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr; // guarded by the mainloop's lock
    TaskHandle m_reconnect;
    double m_reconnectDelay = reconnectInterval;

    // Main thread only.
    bool m_connected = false;
    bool m_haveSink = false;
    Sink m_sink;
    int m_pendingWrites = 0;
};
