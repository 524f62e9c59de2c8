#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One notification seen on screen: the app that posted it and its visible texts.
struct NotificationBanner {
    Q_GADGET
    Q_PROPERTY(QVariant appName READ appNameVariant)
    Q_PROPERTY(QStringList texts MEMBER texts)
    Q_PROPERTY(QString fullText READ fullText)

public:
    // The posting app's name, when it can be told.
    std::optional<QString> appName;
    // The visible texts in order, each trimmed, non-empty and distinct; at most 12.
    QStringList texts;

    // The app name (when known) and all texts joined by single spaces: the key a banner is
    // recognised by, and the text keyword rules are matched against.
    QString fullText() const;

    QVariant appNameVariant() const;

    friend bool operator==(const NotificationBanner &, const NotificationBanner &) = default;
};
