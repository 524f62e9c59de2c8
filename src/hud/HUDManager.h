#pragma once

#include "hud/HUDTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QVariant>

#include <optional>

class AppSettings;

// Publishes the volume and brightness HUD: which overlay the notch shows and the level it
// draws. Not wired to the keys, the audio output or the backlight yet: every property keeps
// its initial value.
class HUDManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant visibleKind READ visibleKindVariant NOTIFY visibleKindChanged)
    Q_PROPERTY(float volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
    Q_PROPERTY(float brightness READ brightness NOTIFY brightnessChanged)
    Q_PROPERTY(bool isAccessibilityTrusted READ isAccessibilityTrusted NOTIFY isAccessibilityTrustedChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)

public:
    explicit HUDManager(AppSettings *settings, QObject *parent = nullptr);

    // The overlay being shown; none hides it.
    std::optional<HUDKind> visibleKind() const;
    QVariant visibleKindVariant() const;
    // Last known output volume, 0 to 1.
    float volume() const;
    bool isMuted() const;
    // Target brightness of the built-in display, 0 to 1.
    float brightness() const;
    // Whether the media keys can be intercepted.
    bool isAccessibilityTrusted() const;
    // What the HUD draws: the brightness, the volume (0 while muted), or 0 when hidden.
    float level() const;

    // Each stores the value and notifies only when it changed; level follows.
    void setVisibleKind(const std::optional<HUDKind> &kind);
    void setVolume(float volume);
    void setIsMuted(bool isMuted);
    void setBrightness(float brightness);
    void setIsAccessibilityTrusted(bool isTrusted);

    // Takes over the media keys when the user wants the notch HUD. Does nothing yet.
    void start();
    // Asks the system for the right to intercept the media keys. Does nothing yet.
    Q_INVOKABLE void requestAccessibilityAccess();

    QJsonObject stateJson() const;

Q_SIGNALS:
    void visibleKindChanged();
    void volumeChanged();
    void isMutedChanged();
    void brightnessChanged();
    void isAccessibilityTrustedChanged();
    void levelChanged();

private:
    // Notifies levelChanged when level() differs from `before`.
    void notifyLevel(float before);

    AppSettings *m_settings;
    std::optional<HUDKind> m_visibleKind;
    float m_volume = 0.0f;
    bool m_isMuted = false;
    float m_brightness = 0.0f;
    bool m_isAccessibilityTrusted = false;
};
