#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// One release announced by an update feed (an RSS 2.0 appcast).
struct AppcastItem {
    // The build number compared against ours ("sparkle:version").
    QString version;
    // The version people read ("sparkle:shortVersionString"); may be empty.
    QString shortVersion;
    // Where to read about it and get it; only https (or http on loopback).
    QUrl releasePage;

    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
    bool operator==(const AppcastItem &) const = default;
};

namespace Appcast {

// Feeds larger than this are refused.
constexpr qint64 maxFeedSize = 1024 * 1024;
// Deeper element nesting than this is refused.
constexpr int maxDepth = 32;

// The item with the highest version in the feed, or none when the feed has no
// usable item. A feed that is not well-formed RSS gives none and an error.
std::optional<AppcastItem> newestItem(const QByteArray &xml, QString *error = nullptr);

// Compares dotted versions part by part, numbers numerically ("1.10" > "1.9",
// "2" == "2.0"); negative, zero or positive like strcmp.
int compareVersions(const QString &a, const QString &b);

// Whether Halvio may fetch from or send the user to this address: https, or
// http to a loopback host (local mirrors and tests).
bool isAllowedUrl(const QUrl &url);

} // namespace Appcast
