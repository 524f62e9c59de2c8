/*
 * Keeps the HUD's published state and drives the audio, backlight and key-tap backends. Key events
 * enter through the tap's handler into handleKey, which steps volume or brightness on a grid via
 * snapped, publishes the new value and calls show to display the overlay and schedule its hiding.
 * Changes made elsewhere arrive through the backends' callbacks and reach the same setters and
 * show. Each setter notifies only on a real change, and levelChanged follows whenever the derived
 * level moves. Without a scheduler, ramps finish at once, the overlay never hides itself and no
 * grab polling starts.
 */
#include "hud/HUDManager.h"

#include "app/AppSettings.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cmath>

// A null backend is replaced by one that controls nothing, so every backend member is always set
// and is called below without null checks.
HUDManager::HUDManager(AppSettings *settings, Scheduler *scheduler, std::unique_ptr<SystemAudio> audio,
    std::unique_ptr<DisplayBrightness> display, std::unique_ptr<MediaKeyTap> keyTap, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_scheduler(scheduler)
    , m_audio(audio ? std::move(audio) : std::make_unique<NoSystemAudio>())
    , m_display(display ? std::move(display) : std::make_unique<NoDisplayBrightness>())
    , m_keyTap(keyTap ? std::move(keyTap) : std::make_unique<NoMediaKeyTap>())
{
    QPointer<HUDManager> self(this);
    // The callbacks hold a QPointer: once the manager is gone they do nothing, and the handler
    // returns false so the key is left unhandled.
    m_keyTap->handler = [self](MediaKey key, bool down, bool repeat, bool fine) {
        return self && self->handleKey(key, down, repeat, fine);
    };
    m_audio->onChange = [self] {
        if (self)
            self->onOutsideVolumeChange();
    };
    // Availability changes re-run the grabs only after start() or requestAccessibilityAccess(), so
    // constructing the manager takes no keys.
    m_audio->onAvailabilityChange = [self] {
        if (self && self->m_started)
            self->requestAccessibilityAccess();
    };
    m_display->onChange = [self] {
        if (self)
            self->onOutsideBrightnessChange();
    };
    // The grab set follows the setting: off gives every key back to the desktop.
    connect(m_settings, &AppSettings::replaceSystemHUDChanged, this, [this] {
        if (m_started)
            requestAccessibilityAccess();
    });
}

HUDManager::~HUDManager()
{
    // The tap's handler and the backends' notices hold this manager weakly;
    // release the keys before the tap goes.
    m_keyTap->grab({});
}

std::optional<HUDKind> HUDManager::visibleKind() const
{
    return m_visibleKind;
}

QVariant HUDManager::visibleKindVariant() const
{
    return m_visibleKind ? QVariant::fromValue(*m_visibleKind) : QVariant();
}

QString HUDManager::visibleKindName() const
{
    return m_visibleKind ? toString(*m_visibleKind) : QString();
}

float HUDManager::volume() const
{
    return m_volume;
}

bool HUDManager::isMuted() const
{
    return m_isMuted;
}

float HUDManager::brightness() const
{
    return m_brightness;
}

bool HUDManager::isAccessibilityTrusted() const
{
    return m_isAccessibilityTrusted;
}

QStringList HUDManager::keysGrabbed() const
{
    return m_keysGrabbed;
}

bool HUDManager::isWaylandSession() const
{
    return m_keyTap->isWaylandSession();
}

// Example: volume 0.5 while muted gives 0, an empty bar; with nothing shown the level is 0
// whatever the stored values.
float HUDManager::level() const
{
    if (!m_visibleKind)
        return 0.0f;
    switch (*m_visibleKind) {
    case HUDKind::brightness:
        return m_brightness;
    case HUDKind::volume:
        return m_isMuted ? 0.0f : m_volume;
    }
    // Reached only for a value outside the enumeration.
    return 0.0f;
}

void HUDManager::setVisibleKind(const std::optional<HUDKind> &kind)
{
    if (m_visibleKind == kind)
        return;
    // The level is read before and after the change so that one levelChanged covers it: unmuting
    // at volume 0.5 raises the level from 0 to 0.5, while unmuting with the brightness overlay
    // shown leaves it alone.
    const float before = level();
    m_visibleKind = kind;
    Q_EMIT visibleKindChanged();
    notifyLevel(before);
}

void HUDManager::setVolume(float volume)
{
    if (m_volume == volume)
        return;
    const float before = level();
    m_volume = volume;
    Q_EMIT volumeChanged();
    notifyLevel(before);
}

void HUDManager::setIsMuted(bool isMuted)
{
    if (m_isMuted == isMuted)
        return;
    const float before = level();
    m_isMuted = isMuted;
    Q_EMIT isMutedChanged();
    notifyLevel(before);
}

void HUDManager::setBrightness(float brightness)
{
    if (m_brightness == brightness)
        return;
    const float before = level();
    m_brightness = brightness;
    Q_EMIT brightnessChanged();
    notifyLevel(before);
}

void HUDManager::setIsAccessibilityTrusted(bool isTrusted)
{
    if (m_isAccessibilityTrusted == isTrusted)
        return;
    m_isAccessibilityTrusted = isTrusted;
    Q_EMIT isAccessibilityTrustedChanged();
}

void HUDManager::notifyLevel(float before)
{
    if (level() != before)
        Q_EMIT levelChanged();
}

QList<MediaKey> HUDManager::wantedKeys() const
{
    QList<MediaKey> keys;
    // With the setting off the list is empty, and updateGrabs then hands every key back.
    if (!m_settings->replaceSystemHUD())
        return keys;
    if (m_audio->canControlVolume())
        keys << MediaKey::volumeUp << MediaKey::volumeDown << MediaKey::mute;
    if (m_display->isAvailable())
        keys << MediaKey::brightnessUp << MediaKey::brightnessDown;
    return keys;
}

bool HUDManager::updateGrabs()
{
    // The published names come from grabbedKeys(), not from the wanted list, since keys held by
    // another program stay ungrabbed.
    const bool held = m_keyTap->grab(wantedKeys());
    QStringList names;
    for (const MediaKey key : m_keyTap->grabbedKeys())
        names.append(keyName(key));
    if (names != m_keysGrabbed) {
        m_keysGrabbed = names;
        Q_EMIT keysGrabbedChanged();
    }
    // Holding nothing is no grant when nothing could be held at all.
    setIsAccessibilityTrusted(held && m_keyTap->isAvailable());
    return held;
}

// Marks the manager started even with the setting off, so a later change of the setting or of
// availability runs the grabs; polling starts only if the first attempt leaves keys ungrabbed.
void HUDManager::start()
{
    m_started = true;
    if (!m_settings->replaceSystemHUD())
        return;
    if (!updateGrabs())
        requestAccessibilityAccess();
}

void HUDManager::requestAccessibilityAccess()
{
    // Also marks the manager started, so calling this before start() makes later setting and
    // availability changes grab again.
    m_started = true;
    if (updateGrabs()) {
        m_trustPollTimer.cancel();
        return;
    }
    // Only an X11 display can ever grant the keys; elsewhere there is nothing to wait for.
    if (!m_keyTap->isAvailable() || !m_scheduler || m_trustPollTimer.isPending())
        return;
    // The poll runs every trustPollInterval (1.5 s) and stops itself on the first complete grab;
    // the isPending check keeps a second call from starting another poll.
    QPointer<HUDManager> self(this);
    m_trustPollTimer = m_scheduler->every(trustPollInterval, [self] {
        if (self && self->updateGrabs())
            self->m_trustPollTimer.cancel();
    });
}

// The grid uses the step's size whatever its sign. With coarseStep 1/16 from 0.30 up, (0.30 +
// 0.0625) / 0.0625 = 5.8 rounds to 6, giving 0.375; from 0.30 down, 3.8 rounds to 4, giving 0.25.
// A value already on the grid moves exactly one step; a zero step only clamps.
float HUDManager::snapped(float current, float s)
{
    const double step = std::abs(static_cast<double>(s));
    if (step == 0.0)
        return std::clamp(current, 0.0f, 1.0f);
    // std::round rounds halves away from zero.
    const double n = std::round((static_cast<double>(current) + static_cast<double>(s)) / step);
    return static_cast<float>(std::clamp(step * n, 0.0, 1.0));
}

bool HUDManager::handleKey(MediaKey key, bool down, bool repeat, bool fine)
{
    // Returning false leaves the key unhandled: with the setting off, or when the backend for this
    // key cannot act.
    if (!m_settings->replaceSystemHUD())
        return false;
    const bool isBrightness = key == MediaKey::brightnessUp || key == MediaKey::brightnessDown;
    if (isBrightness ? !m_display->isAvailable() : !m_audio->canControlVolume())
        return false;
    // A release of a served key is claimed too, so a press and its release are handled by the same
    // side.
    if (!down)
        return true;

    const float step = fine ? fineStep : coarseStep;
    switch (key) {
    case MediaKey::volumeUp:
        changeVolume(step);
        break;
    case MediaKey::volumeDown:
        changeVolume(-step);
        break;
    case MediaKey::brightnessUp:
        changeBrightness(step);
        break;
    case MediaKey::brightnessDown:
        changeBrightness(-step);
        break;
    case MediaKey::mute:
        // Mute toggles once per press; auto-repeat of a held mute key would otherwise flip it back
        // and forth.
        if (!repeat) {
            m_audio->setMuted(!m_audio->isMuted());
            refreshVolume();
        }
        break;
    }
    // Repeats and mute presses also show the overlay.
    show(isBrightness ? HUDKind::brightness : HUDKind::volume);
    return true;
}

void HUDManager::changeVolume(float s)
{
    const float current = m_audio->volume();
    // Example: muted at 0.5 and pressing up coarse, the target is 0.5625 and mute is lifted; muted
    // at 0, the target becomes at least one step (0.0625), so the unmuted output is not left at
    // zero.
    float target = snapped(current, s);
    if (m_audio->isMuted() && s > 0) {
        m_audio->setMuted(false);
        target = std::max(target, std::abs(s));
    }
    target = std::clamp(target, 0.0f, 1.0f);
    m_audio->setVolume(target);
    // Stepping down to 0 also mutes; a later step up unmutes through the branch above.
    if (target == 0.0f)
        m_audio->setMuted(true);
    // The published values come from the backend's reading, not from target.
    refreshVolume();
}

void HUDManager::refreshVolume()
{
    setVolume(std::clamp(m_audio->volume(), 0.0f, 1.0f));
    setIsMuted(m_audio->isMuted());
}

void HUDManager::changeBrightness(float s)
{
    // Fast repeats build on the target in flight, not on a half-way value.
    std::optional<float> known = m_brightnessRamp.isPending() ? std::optional<float>(m_brightness) : m_display->brightness();
    // A backlight that cannot be read is left where it is: stepping from an
    // assumed 0 would all but darken the screen.
    if (!known)
        return;
    // The published brightness jumps to the target at once while the ramp moves the backlight
    // there in rampSteps writes; a ramp in flight is dropped and the new one starts from where the
    // old one was heading.
    const float current = std::clamp(*known, 0.0f, 1.0f);
    const float target = snapped(current, s);
    setBrightness(target);
    m_brightnessRamp.cancel();
    rampStep(current, target, 1);
}

void HUDManager::rampStep(float from, float to, int step)
{
    // Step k writes the point k/6 of the way: from 0.25 to 0.3125, step 1 writes about 0.2604 and
    // step 6 writes 0.3125.
    m_display->setBrightness(std::clamp(from + (to - from) * static_cast<float>(step) / rampSteps, 0.0f, 1.0f));
    // Without a scheduler all steps run at once by recursion.
    if (!m_scheduler) {
        if (step < rampSteps)
            rampStep(from, to, step + 1);
        return;
    }
    QPointer<HUDManager> self(this);
    m_brightnessRamp = m_scheduler->after(rampStepInterval, [self, from, to, step] {
        if (!self)
            return;
        // After the last write one more interval passes before the handle is cancelled; until then
        // onOutsideBrightnessChange ignores backlight notices.
        if (step < rampSteps)
            self->rampStep(from, to, step + 1);
        else
            self->m_brightnessRamp.cancel();
    });
}

void HUDManager::show(HUDKind kind)
{
    // Each call schedules hiding hideDelay (1.5 s) later and stores the handle in m_hideTask;
    // without a scheduler the overlay stays until setVisibleKind is called.
    setVisibleKind(kind);
    if (!m_scheduler)
        return;
    QPointer<HUDManager> self(this);
    m_hideTask = m_scheduler->after(hideDelay, [self] {
        if (self)
            self->setVisibleKind(std::nullopt);
    });
}

void HUDManager::onOutsideVolumeChange()
{
    // Outside changes are mirrored only while the setting is on and the volume can be controlled.
    if (!m_settings->replaceSystemHUD() || !m_audio->canControlVolume())
        return;
    refreshVolume();
    show(HUDKind::volume);
}

void HUDManager::onOutsideBrightnessChange()
{
    // While a ramp runs the backlight is on its way to the published target.
    if (!m_settings->replaceSystemHUD() || m_brightnessRamp.isPending())
        return;
    // An unreadable backlight publishes nothing and shows no overlay.
    const std::optional<float> value = m_display->brightness();
    if (!value)
        return;
    setBrightness(std::clamp(*value, 0.0f, 1.0f));
    show(HUDKind::brightness);
}

QJsonObject HUDManager::stateJson() const
{
    // A hidden overlay appears as JSON null; level is computed at call time.
    return {
        {QStringLiteral("visibleKind"),
         m_visibleKind ? QJsonValue(toString(*m_visibleKind)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("volume"), static_cast<double>(m_volume)},
        {QStringLiteral("isMuted"), m_isMuted},
        {QStringLiteral("brightness"), static_cast<double>(m_brightness)},
        {QStringLiteral("isAccessibilityTrusted"), m_isAccessibilityTrusted},
        {QStringLiteral("level"), static_cast<double>(level())},
        {QStringLiteral("keysGrabbed"), QJsonArray::fromStringList(m_keysGrabbed)},
        {QStringLiteral("isWaylandSession"), isWaylandSession()},
    };
}
