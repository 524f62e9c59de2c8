#include "dev/XcodeBuildResult.h"

QJsonObject XcodeBuildResult::toJson() const
{
    QJsonValue finished(QJsonValue::Null);
    if (finishedAt.isValid())
        finished = finishedAt.toOffsetFromUtc(finishedAt.offsetFromUtc()).toString(Qt::ISODateWithMs);
    return {
        {QStringLiteral("scheme"), scheme},
        {QStringLiteral("status"), toString(status)},
        {QStringLiteral("errors"), errors},
        {QStringLiteral("warnings"), warnings},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("finishedAt"), finished},
    };
}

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
