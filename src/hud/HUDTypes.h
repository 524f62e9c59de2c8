#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The enumerations shared by the volume and brightness HUD: which overlay shows, and which
// special key was pressed.
namespace HudEnums {
Q_NAMESPACE

// The overlay shown in the notch.
enum class HUDKind {
    volume,
    brightness,
};
Q_ENUM_NS(HUDKind)

// A volume, mute or brightness key; the value is the key's special-key code.
enum class MediaKey : int {
    volumeUp = 0,
    volumeDown = 1,
    brightnessUp = 2,
    brightnessDown = 3,
    mute = 7,
};
Q_ENUM_NS(MediaKey)

// "volume" or "brightness".
QString toString(HUDKind kind);
std::optional<HUDKind> hudKindFromString(const QString &raw);

// The case name, for example "volumeUp".
QString toString(MediaKey key);
// The key's X keysym name, for example "XF86AudioRaiseVolume".
QString keyName(MediaKey key);
// The key with that special-key code; codes 4 to 6 and above 7 are no media key.
std::optional<MediaKey> mediaKeyFromCode(int code);
} // namespace HudEnums

using HUDKind = HudEnums::HUDKind;
using MediaKey = HudEnums::MediaKey;
