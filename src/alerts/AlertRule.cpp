/*
 * Splits a rule's comma-separated keywords into terms, decides whether a text fires the rule, and
 * converts rules and modes to and from JSON. matches turns each term into a whole-word,
 * case-insensitive pattern taken from a per-thread cache, then applies the mode: any needs one
 * matching term, all needs every term. fromJson checks each field's type and form, and
 * listFromJson refuses the whole list when any one element is bad.
 */
#include "alerts/AlertRule.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

QStringList AlertRule::terms() const
{
    QStringList result;
    // " a, ,b " gives the terms ["a", "b"].
    const QStringList pieces = keywords.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        const QString term = piece.trimmed();
        if (!term.isEmpty())
            result.append(term);
    }
    return result;
}

namespace {
// The term, matched literally, with no letter or digit of any script right
// before or after it, ignoring case. Compiled patterns are kept per thread
// (a few hundred at most), since the same rules meet every notification.
const QRegularExpression &wholeWordPattern(const QString &term)
{
    // thread_local, so no lock is needed; at 256 entries the cache is emptied at once rather than
    // trimmed.
    static thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.constFind(term);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= 256)
        cache.clear();
    // The term is escaped, so characters such as '.' or '+' match literally. "urgent" matches in
    // "it's urgent!" but not in "urgently", unlike the substring search used for highlighting.
    return *cache.insert(term,
        QRegularExpression(
            QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(term) + QStringLiteral("(?![\\p{L}\\p{N}])"),
            QRegularExpression::CaseInsensitiveOption));
}
} // namespace

std::optional<QStringList> AlertRule::matches(const QString &text) const
{
    // A disabled rule, or one with no terms, never fires.
    if (!isEnabled)
        return std::nullopt;
    const QStringList all = terms();
    if (all.isEmpty())
        return std::nullopt;
    QStringList matched;
    for (const QString &term : all) {
        if (wholeWordPattern(term).match(text).hasMatch())
            matched.append(term);
    }
    switch (mode) {
    case Mode::any:
        return matched.isEmpty() ? std::nullopt : std::optional(matched);
    case Mode::all:
        // Under all, every term must match, and the returned list then holds every term.
        return matched.size() == all.size() ? std::optional(matched) : std::nullopt;
    }
    return std::nullopt;
}

QJsonObject AlertRule::toJson() const
{
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("keywords"), keywords},
        {QStringLiteral("mode"), toString(mode)},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

std::optional<AlertRule> AlertRule::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue keywords = object.value(QStringLiteral("keywords"));
    const QJsonValue mode = object.value(QStringLiteral("mode"));
    const QJsonValue isEnabled = object.value(QStringLiteral("isEnabled"));
    if (!id.isString() || !keywords.isString() || !mode.isString() || !isEnabled.isBool())
        return std::nullopt;
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    const std::optional<Mode> parsedMode = alertRuleModeFromString(mode.toString());
    // fromString gives a null id both for bad text and for the null id itself, so a null result
    // counts only when the text is exactly the null id's own unbraced form. The length of 36
    // refuses braced ids.
    const bool validId = idText.size() == 36 && (!uuid.isNull() || idText == QUuid().toString(QUuid::WithoutBraces));
    if (!validId || !parsedMode)
        return std::nullopt;
    return AlertRule {uuid, keywords.toString(), *parsedMode, isEnabled.toBool()};
}

std::optional<QList<AlertRule>> AlertRule::listFromJson(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<AlertRule> rules;
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        // An element that is not an object fails like a bad rule.
        const std::optional<AlertRule> rule = value.isObject() ? fromJson(value.toObject()) : std::nullopt;
        if (!rule)
            return std::nullopt;
        rules.append(*rule);
    }
    return rules;
}

QString toString(AlertRule::Mode mode)
{
    switch (mode) {
    case AlertRule::Mode::any:
        return QStringLiteral("any");
    case AlertRule::Mode::all:
        return QStringLiteral("all");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<AlertRule::Mode> alertRuleModeFromString(const QString &raw)
{
    for (const AlertRule::Mode mode : allAlertRuleModes()) {
        // Exact, case-sensitive comparison, so "Any" is refused.
        if (toString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QList<AlertRule::Mode> allAlertRuleModes()
{
    return {AlertRule::Mode::any, AlertRule::Mode::all};
}
