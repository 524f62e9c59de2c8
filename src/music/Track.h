#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// One track of a player, compared field by field.
struct Track
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString artist MEMBER artist)
    Q_PROPERTY(QString album MEMBER album)
    Q_PROPERTY(double duration MEMBER duration)
    Q_PROPERTY(QVariant artworkURL READ artworkURLVariant)

public:
    // The player's identifier of the track; the title when the player gives none.
    QString id;
    QString title;
    // Empty when the player gives none.
    QString artist;
    // Empty when the player gives none.
    QString album;
    // Length in seconds.
    double duration = 0.0;
    // Address of the cover image (https, a loopback http server, file or data); only some
    // players give one.
    std::optional<QUrl> artworkURL;

    // The artwork address for QML: a QUrl, or an invalid QVariant when absent.
    QVariant artworkURLVariant() const;

    QJsonObject toJson() const;

    friend bool operator==(const Track &, const Track &) = default;
};
