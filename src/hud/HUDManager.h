#pragma once

#include "base/Scheduler.h"
#include "hud/HUDBackends.h"
#include "hud/HUDTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class AppSettings;

// The volume and brightness HUD. While replaceSystemHUD is on it takes the
// volume, mute and brightness keys it can serve, changes the output volume
// and the backlight in fixed steps, and shows the matching overlay in the
// notch until 1.5 s after the last press. A change made elsewhere (a mixer,
// the desktop's own keys) shows the same overlay.
class HUDManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant visibleKind READ visibleKindVariant NOTIFY visibleKindChanged)
    Q_PROPERTY(QString visibleKindName READ visibleKindName NOTIFY visibleKindChanged)
    Q_PROPERTY(float volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
    Q_PROPERTY(float brightness READ brightness NOTIFY brightnessChanged)
    Q_PROPERTY(bool isAccessibilityTrusted READ isAccessibilityTrusted NOTIFY isAccessibilityTrustedChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QStringList keysGrabbed READ keysGrabbed NOTIFY keysGrabbedChanged)
    Q_PROPERTY(bool isWaylandSession READ isWaylandSession CONSTANT)

public:
    static constexpr double hideDelay = 1.5;
    static constexpr double trustPollInterval = 1.5;
    static constexpr float coarseStep = 1.0f / 16.0f;
    static constexpr float fineStep = 1.0f / 64.0f;
    static constexpr int rampSteps = 6;
    static constexpr double rampStepInterval = 0.014;

    // Without backends the HUD has nothing to control (views and tests of
    // other parts set its properties directly).
    HUDManager(AppSettings *settings, Scheduler *scheduler = nullptr, std::unique_ptr<SystemAudio> audio = nullptr,
        std::unique_ptr<DisplayBrightness> display = nullptr, std::unique_ptr<MediaKeyTap> keyTap = nullptr,
        QObject *parent = nullptr);
    ~HUDManager() override;

    // The overlay being shown; none hides it.
    std::optional<HUDKind> visibleKind() const;
    QVariant visibleKindVariant() const;
    // "volume", "brightness", or "" while hidden.
    QString visibleKindName() const;
    // Last known output volume, 0 to 1.
    float volume() const;
    bool isMuted() const;
    // Target brightness of the built-in display, 0 to 1.
    float brightness() const;
    // Whether the media keys are held: every key the HUD wants is grabbed.
    bool isAccessibilityTrusted() const;
    // What the HUD draws: the brightness, the volume (0 while muted), or 0 when hidden.
    float level() const;
    // The X key names of the keys held now, for example "XF86AudioMute".
    QStringList keysGrabbed() const;
    // On Wayland the desktop keeps the media keys; the HUD then follows changes only.
    bool isWaylandSession() const;

    // Each stores the value and notifies only when it changed; level follows.
    void setVisibleKind(const std::optional<HUDKind> &kind);
    void setVolume(float volume);
    void setIsMuted(bool isMuted);
    void setBrightness(float brightness);
    void setIsAccessibilityTrusted(bool isTrusted);

    // Takes the media keys when replaceSystemHUD is on; asks again every
    // 1.5 s while some are held by another program.
    void start();
    // Tries the key grabs again, and keeps trying every 1.5 s until they are held.
    Q_INVOKABLE void requestAccessibilityAccess();

    // Decides one key event: true when Halvio handles it.
    bool handleKey(MediaKey key, bool down, bool repeat, bool fineStep);
    // The keys Halvio wants now: those it can serve while replaceSystemHUD is on.
    QList<MediaKey> wantedKeys() const;

    // The value a step of s from current lands on: the nearest point on the
    // step's grid, clamped to 0…1.
    static float snapped(float current, float s);

    QJsonObject stateJson() const;

Q_SIGNALS:
    void visibleKindChanged();
    void volumeChanged();
    void isMutedChanged();
    void brightnessChanged();
    void isAccessibilityTrustedChanged();
    void levelChanged();
    void keysGrabbedChanged();

private:
    bool updateGrabs();
    void changeVolume(float s);
    void changeBrightness(float s);
    void rampStep(float from, float to, int step);
    void refreshVolume();
    void show(HUDKind kind);
    void onOutsideVolumeChange();
    void onOutsideBrightnessChange();
    // Notifies levelChanged when level() differs from `before`.
    void notifyLevel(float before);

    AppSettings *m_settings;
    Scheduler *m_scheduler;
    std::unique_ptr<SystemAudio> m_audio;
    std::unique_ptr<DisplayBrightness> m_display;
    std::unique_ptr<MediaKeyTap> m_keyTap;
    bool m_started = false;

    std::optional<HUDKind> m_visibleKind;
    float m_volume = 0.0f;
    bool m_isMuted = false;
    float m_brightness = 0.0f;
    bool m_isAccessibilityTrusted = false;
    QStringList m_keysGrabbed;

    TaskHandle m_hideTask;
    TaskHandle m_brightnessRamp;
    TaskHandle m_trustPollTimer;
};
