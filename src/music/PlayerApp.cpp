/*
 * Derives a player's shown name and its JSON form, and supplies the Spotify bus name that
 * isSpotify compares against.
 */
#include "music/PlayerApp.h"

namespace {
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
}

QString PlayerApp::name() const
{
    if (!identity.isEmpty())
        return identity;
    // Example: "org.mpris.MediaPlayer2.vlc" with no identity gives "vlc"; a bus name without the
    // prefix is returned whole.
    return busName.startsWith(mprisPrefix) ? busName.mid(mprisPrefix.size()) : busName;
}

QJsonObject PlayerApp::toJson() const
{
    return {
        {QStringLiteral("busName"), busName},
        {QStringLiteral("identity"), identity},
        {QStringLiteral("desktopEntry"), desktopEntry},
    };
}

QString PlayerApp::spotifyBusName()
{
    return QStringLiteral("org.mpris.MediaPlayer2.spotify");
}
