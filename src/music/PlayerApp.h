#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One running media player on the session bus. Two readings name the same
// player when they name the same bus name; the other fields describe it.
struct PlayerApp
{
    Q_GADGET
    Q_PROPERTY(QString busName MEMBER busName)
    Q_PROPERTY(QString identity MEMBER identity)
    Q_PROPERTY(QString desktopEntry MEMBER desktopEntry)
    Q_PROPERTY(QString name READ name)

public:
    // The player's well-known name, "org.mpris.MediaPlayer2.<something>".
    QString busName;
    // The player's own name for itself ("mpv", "Spotify"); may be empty.
    QString identity;
    // The id of its desktop entry without ".desktop"; may be empty.
    QString desktopEntry;
    // Whether the player can bring its window to the front.
    bool canRaise = false;

    // The name shown to the user: the identity, else the bus name's last part.
    QString name() const;
    QJsonObject toJson() const;

    static QString spotifyBusName();
    bool isSpotify() const { return busName == spotifyBusName(); }

    friend bool operator==(const PlayerApp &a, const PlayerApp &b) { return a.busName == b.busName; }
};

Q_DECLARE_METATYPE(PlayerApp)
