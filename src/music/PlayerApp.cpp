#include "music/PlayerApp.h"

namespace MusicEnums {

QString toString(PlayerApp app)
{
    switch (app) {
    case PlayerApp::spotify:
        return QStringLiteral("com.spotify.client");
    case PlayerApp::appleMusic:
        return QStringLiteral("com.apple.Music");
    }
    return {};
}

std::optional<PlayerApp> playerAppFromString(const QString &raw)
{
    for (const PlayerApp app : allPlayerApps()) {
        if (toString(app) == raw)
            return app;
    }
    return std::nullopt;
}

QList<PlayerApp> allPlayerApps()
{
    return {PlayerApp::spotify, PlayerApp::appleMusic};
}

} // namespace MusicEnums
