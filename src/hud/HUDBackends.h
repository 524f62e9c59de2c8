#pragma once

#include "hud/HUDTypes.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The default audio output's volume and mute. Reads answer from what the
// backend last learned, so they never wait; writes are sent without waiting.
class SystemAudio
{
public:
    virtual ~SystemAudio() = default;

    // True when a default output exists and takes a software volume.
    virtual bool canControlVolume() const = 0;
    // The output's volume, 0 to 1 of its normal volume (0 when there is none).
    virtual float volume() const = 0;
    virtual bool isMuted() const = 0;
    // Both do nothing when there is no output to control.
    virtual void setVolume(float volume) = 0;
    virtual void setMuted(bool muted) = 0;

    // Called on the main thread when the volume or mute changed by someone
    // else (a mixer, the desktop's own keys), or the default output changed.
    std::function<void()> onChange;
    // Called on the main thread when canControlVolume() may have changed.
    std::function<void()> onAvailabilityChange;

protected:
    void notifyChange()
    {
        if (onChange)
            onChange();
    }
    void notifyAvailabilityChange()
    {
        if (onAvailabilityChange)
            onAvailabilityChange();
    }
};

// The built-in display's backlight.
class DisplayBrightness
{
public:
    virtual ~DisplayBrightness() = default;

    // True when a built-in backlight exists and can be set.
    virtual bool isAvailable() const = 0;
    // Its brightness, 0 to 1; none when it cannot be read.
    virtual std::optional<float> brightness() const = 0;
    // Sets it (clamped to 0…1); does nothing when unavailable.
    virtual void setBrightness(float brightness) = 0;

    // Called on the main thread when the brightness changed by someone else.
    std::function<void()> onChange;

protected:
    void notifyChange()
    {
        if (onChange)
            onChange();
    }
};

// Delivers the volume, mute and brightness keys to one handler before the
// desktop sees them. A key the tap holds never reaches the desktop, so the
// owner asks only for the keys it wants.
class MediaKeyTap
{
public:
    // key, key is down, is a repeat, Alt and Shift both held (the fine step).
    using Handler = std::function<bool(MediaKey key, bool down, bool repeat, bool fineStep)>;

    virtual ~MediaKeyTap() = default;

    // True where keys can be taken at all (an X11 display).
    virtual bool isAvailable() const = 0;
    // Holds exactly these keys, releasing the others. True when every one of
    // them is held; a key another program holds is left to it.
    virtual bool grab(const QList<MediaKey> &keys) = 0;
    // The keys held now.
    virtual QList<MediaKey> grabbedKeys() const = 0;
    // True on a Wayland desktop, whose compositor keeps the keys for itself.
    virtual bool isWaylandSession() const { return false; }

    Handler handler;
};

// Stand-ins where a facility is absent: nothing to control, no keys to take.
class NoSystemAudio final : public SystemAudio
{
public:
    bool canControlVolume() const override { return false; }
    float volume() const override { return 0.0f; }
    bool isMuted() const override { return false; }
    void setVolume(float) override {}
    void setMuted(bool) override {}
};

class NoDisplayBrightness final : public DisplayBrightness
{
public:
    bool isAvailable() const override { return false; }
    std::optional<float> brightness() const override { return std::nullopt; }
    void setBrightness(float) override {}
};

class NoMediaKeyTap final : public MediaKeyTap
{
public:
    bool isAvailable() const override { return false; }
    bool grab(const QList<MediaKey> &keys) override { return keys.isEmpty(); }
    QList<MediaKey> grabbedKeys() const override { return {}; }
};
