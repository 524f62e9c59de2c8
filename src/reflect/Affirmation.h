#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One affirmation written by the user.
struct Affirmation
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)

public:
    QUuid id;
    // Trimmed and non-empty when added by the user.
    QString text;

    // The stored form: {"id", "text"}.
    QJsonObject toJson() const;

    friend bool operator==(const Affirmation &, const Affirmation &) = default;
};
