#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The outcome of one finished Xcode build, as read from its build log index.
struct XcodeBuildResult
{
    Q_GADGET
    Q_PROPERTY(QString scheme MEMBER scheme)
    Q_PROPERTY(Status status MEMBER status)
    Q_PROPERTY(int errors MEMBER errors)
    Q_PROPERTY(int warnings MEMBER warnings)
    Q_PROPERTY(double duration MEMBER duration)
    Q_PROPERTY(QDateTime finishedAt MEMBER finishedAt)

public:
    enum class Status {
        succeeded,
        failed,
        cancelled,
    };
    Q_ENUM(Status)

    QString scheme;
    Status status = Status::succeeded;
    int errors = 0;
    int warnings = 0;
    // Seconds from start to end of the build.
    double duration = 0.0;
    QDateTime finishedAt;

    QJsonObject toJson() const;

    friend bool operator==(const XcodeBuildResult &, const XcodeBuildResult &) = default;
};

// "succeeded", "failed" or "cancelled".
QString toString(XcodeBuildResult::Status status);
