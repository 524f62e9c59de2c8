#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The media players the music features know about.
namespace MusicEnums {
Q_NAMESPACE

// A supported player; its raw value is the player's bundle identifier.
enum class PlayerApp {
    spotify,
    appleMusic,
};
Q_ENUM_NS(PlayerApp)

// The bundle identifier ("com.spotify.client", "com.apple.Music").
QString toString(PlayerApp app);
// The player with that bundle identifier, or none.
std::optional<PlayerApp> playerAppFromString(const QString &raw);
// Every player, in the order they are tried: Spotify, then Music.
QList<PlayerApp> allPlayerApps();
} // namespace MusicEnums

using PlayerApp = MusicEnums::PlayerApp;
