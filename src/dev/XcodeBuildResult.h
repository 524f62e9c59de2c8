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
    Q_PROPERTY(QString statusName READ statusName)
    Q_PROPERTY(QString summary READ summary)
    Q_PROPERTY(QString compactSummary READ compactSummary)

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

    // "succeeded", "failed" or "cancelled", for views to compare against.
    QString statusName() const;
    // "Succeeded in 42s", "Succeeded with 2 warnings in 1m 5s", "Failed with 1 error", "Cancelled".
    QString summary() const;
    // "Built 42s", "2 warn", "3 errors", "Stopped".
    QString compactSummary() const;
    // Below a minute the rounded seconds ("42s"), else the whole seconds cut
    // into minutes and seconds ("2m 5s").
    static QString durationText(double seconds);

    QJsonObject toJson() const;

    friend bool operator==(const XcodeBuildResult &, const XcodeBuildResult &) = default;
};

// "succeeded", "failed" or "cancelled".
QString toString(XcodeBuildResult::Status status);
