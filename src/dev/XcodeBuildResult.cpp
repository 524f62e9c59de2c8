#include "dev/XcodeBuildResult.h"
#include "base/StateJson.h"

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
