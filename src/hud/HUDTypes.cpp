/*
 * Converts the HUD enumerations to and from text and codes: case names for HUDKind and MediaKey, X
 * keysym names for MediaKey, and MediaKey from a special-key code. Each switch covers every listed
 * value and returns an empty string or none for anything else.
 */
#include "hud/HUDTypes.h"

namespace HudEnums {

QString toString(HUDKind kind)
{
    switch (kind) {
    case HUDKind::volume:
        return QStringLiteral("volume");
    case HUDKind::brightness:
        return QStringLiteral("brightness");
    }
    return {};
}

std::optional<HUDKind> hudKindFromString(const QString &raw)
{
    // Inverts toString by trying each kind; the match is exact and case-sensitive, so "Volume"
    // gives none.
    for (const HUDKind kind : {HUDKind::volume, HUDKind::brightness}) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString toString(MediaKey key)
{
    switch (key) {
    case MediaKey::volumeUp:
        return QStringLiteral("volumeUp");
    case MediaKey::volumeDown:
        return QStringLiteral("volumeDown");
    case MediaKey::brightnessUp:
        return QStringLiteral("brightnessUp");
    case MediaKey::brightnessDown:
        return QStringLiteral("brightnessDown");
    case MediaKey::mute:
        return QStringLiteral("mute");
    }
    return {};
}

QString keyName(MediaKey key)
{
    switch (key) {
    case MediaKey::volumeUp:
        return QStringLiteral("XF86AudioRaiseVolume");
    case MediaKey::volumeDown:
        return QStringLiteral("XF86AudioLowerVolume");
    case MediaKey::brightnessUp:
        return QStringLiteral("XF86MonBrightnessUp");
    case MediaKey::brightnessDown:
        return QStringLiteral("XF86MonBrightnessDown");
    case MediaKey::mute:
        return QStringLiteral("XF86AudioMute");
    }
    return {};
}

std::optional<MediaKey> mediaKeyFromCode(int code)
{
    // The codes are the enum's own values, so passing static_cast<int>(k) returns k for each key.
    switch (code) {
    case 0:
        return MediaKey::volumeUp;
    case 1:
        return MediaKey::volumeDown;
    case 2:
        return MediaKey::brightnessUp;
    case 3:
        return MediaKey::brightnessDown;
    case 7:
        return MediaKey::mute;
    default:
        return std::nullopt;
    }
}

} // namespace HudEnums
