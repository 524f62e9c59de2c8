#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Text formats shared by the notch views.
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Elapsed time of the agent and build views ("1:15", "1:02:03"); see countdownText().
    Q_INVOKABLE static QString countdownText(double seconds);
};
