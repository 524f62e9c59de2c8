#pragma once

#include "alerts/NotificationBanner.h"

#include <QString>

#include <optional>

// What a client posted, before it is read as a banner.
struct PostedNotification {
    // Empty when the client gave none.
    QString appName;
    QString summary;
    QString body;
    // Whether the body may carry the notification servers' simple markup
    // (b, i, u, a, img and entities); GNOME's notifications are plain text.
    bool bodyIsMarkup = true;

    friend bool operator==(const PostedNotification &, const PostedNotification &) = default;
};

namespace NotificationText {
// Most texts read from one notification.
constexpr qsizetype maxTexts = 12;

// The body's text: tags removed (an img gives its alt text), entities
// decoded. Text that merely looks odd ("a < b") stays as it is.
QString stripMarkup(const QString &body);

// The banner a notification shows: the app name when not empty; the summary,
// then each line of the body, trimmed, empty and repeated texts dropped, at
// most 12. None when there is no text at all.
std::optional<NotificationBanner> banner(const PostedNotification &posted);
} // namespace NotificationText
