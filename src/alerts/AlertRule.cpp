#include "alerts/AlertRule.h"

QStringList AlertRule::terms() const
{
    QStringList result;
    const QStringList pieces = keywords.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        const QString term = piece.trimmed();
        if (!term.isEmpty())
            result.append(term);
    }
    return result;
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

QString toString(AlertRule::Mode mode)
{
    switch (mode) {
    case AlertRule::Mode::any:
        return QStringLiteral("any");
    case AlertRule::Mode::all:
        return QStringLiteral("all");
    }
    return {};
}

std::optional<AlertRule::Mode> alertRuleModeFromString(const QString &raw)
{
    for (const AlertRule::Mode mode : allAlertRuleModes()) {
        if (toString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QList<AlertRule::Mode> allAlertRuleModes()
{
    return {AlertRule::Mode::any, AlertRule::Mode::all};
}
