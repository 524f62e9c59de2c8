#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <optional>

// A notification that matched a keyword rule, as the notch shows it.
struct NotchAlert {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QVariant appName READ appNameVariant)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QStringList matchedTerms MEMBER matchedTerms)

public:
    // New for each alert.
    QUuid id;
    // The posting app's name, when known.
    std::optional<QString> appName;
    // The notification's first text; empty when it has none.
    QString title;
    // The remaining texts joined by single spaces.
    QString body;
    // The terms of the winning rule that matched, in the rule's order.
    QStringList matchedTerms;

    QVariant appNameVariant() const;

    QJsonObject toJson() const;

    friend bool operator==(const NotchAlert &, const NotchAlert &) = default;
};
