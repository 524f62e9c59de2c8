/*
 * Turns a finished build's status, warning and error counts and duration into display text and
 * JSON. summary builds the full sentence, and compactSummary a short form of it. toJson carries
 * the raw fields, the status name and the full summary.
 */
#include "dev/XcodeBuildResult.h"
#include "base/StateJson.h"

namespace {
// A count of exactly 1 takes the singular, and any other count (0 included) the plural: "1 error",
// "0 errors", "3 errors".
QString counted(int count, const QString &one, const QString &many)
{
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + u' ' + many;
}

QString errorsText(int errors)
{
    return counted(errors, QStringLiteral("error"), QStringLiteral("errors"));
}
} // namespace

QString XcodeBuildResult::statusName() const
{
    return toString(status);
}

QString XcodeBuildResult::durationText(double seconds)
{
    // Under a minute the seconds are rounded, so 59.6 gives "60s". From 60 up, whole seconds are
    // truncated into minutes and seconds: 125.9 gives "2m 5s".
    if (seconds < 60.0)
        return QString::number(qRound64(seconds)) + u's';
    const qint64 whole = qint64(seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString XcodeBuildResult::summary() const
{
    switch (status) {
    case Status::succeeded:
        // Any count below 1 takes the no-warnings form, negative counts included.
        if (warnings < 1)
            return QStringLiteral("Succeeded in ") + durationText(duration);
        return QStringLiteral("Succeeded with ") + counted(warnings, QStringLiteral("warning"), QStringLiteral("warnings"))
               + QStringLiteral(" in ") + durationText(duration);
    case Status::failed:
        return QStringLiteral("Failed with ") + errorsText(errors);
    case Status::cancelled:
        return QStringLiteral("Cancelled");
    }
    // Reached only for a status value outside the three listed, and gives an empty string.
    return {};
}

QString XcodeBuildResult::compactSummary() const
{
    switch (status) {
    case Status::succeeded:
        if (warnings < 1)
            return QStringLiteral("Built ") + durationText(duration);
        // The short form with warnings leaves out the duration, e.g. "3 warn".
        return QString::number(warnings) + QStringLiteral(" warn");
    case Status::failed:
        return errorsText(errors);
    case Status::cancelled:
        return QStringLiteral("Stopped");
    }
    return {};
}

QJsonObject XcodeBuildResult::toJson() const
{
    const QJsonValue finished = StateJson::time(finishedAt);
    return {
        {QStringLiteral("scheme"), scheme},
        {QStringLiteral("status"), toString(status)},
        {QStringLiteral("errors"), errors},
        {QStringLiteral("warnings"), warnings},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("finishedAt"), finished},
        {QStringLiteral("summary"), summary()},
    };
}

// These lowercase names appear both in the JSON "status" field and in statusName.
QString toString(XcodeBuildResult::Status status)
{
    switch (status) {
    case XcodeBuildResult::Status::succeeded:
        return QStringLiteral("succeeded");
    case XcodeBuildResult::Status::failed:
        return QStringLiteral("failed");
    case XcodeBuildResult::Status::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}
