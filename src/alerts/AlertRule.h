#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A keyword rule of the user's: fires on a notification that contains any (or all) of its
// comma-separated terms as whole words.
struct AlertRule {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString keywords MEMBER keywords)
    Q_PROPERTY(Mode mode MEMBER mode)
    Q_PROPERTY(bool isEnabled MEMBER isEnabled)
    Q_PROPERTY(QStringList terms READ terms)

public:
    // Whether one term or every term must match; stored as "any" or "all".
    enum class Mode {
        any,
        all,
    };
    Q_ENUM(Mode)

    QUuid id;
    // As typed by the user: keywords or phrases separated by commas.
    QString keywords;
    Mode mode = Mode::any;
    bool isEnabled = true;

    // The keywords split at commas, each trimmed, empty ones dropped; order, duplicates and
    // letter case stay as typed.
    QStringList terms() const;

    // The terms that make this rule fire on text, in term order (a term listed
    // twice counts twice); none when it does not fire. A term matches as whole
    // words, ignoring case but not accents: no letter or digit of any script
    // may stand right before or after it.
    std::optional<QStringList> matches(const QString &text) const;

    // The stored form: {"id", "keywords", "mode", "isEnabled"}.
    QJsonObject toJson() const;
    // Reads the stored form; none unless all four keys hold values of their types.
    static std::optional<AlertRule> fromJson(const QJsonObject &object);
    // Reads a stored list (a JSON array of stored rules); none when the data is not such an
    // array or any one rule in it is unreadable.
    static std::optional<QList<AlertRule>> listFromJson(const QByteArray &data);

    friend bool operator==(const AlertRule &, const AlertRule &) = default;
};

// "any" or "all".
QString toString(AlertRule::Mode mode);
std::optional<AlertRule::Mode> alertRuleModeFromString(const QString &raw);
// The modes in picker order.
QList<AlertRule::Mode> allAlertRuleModes();
