#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Colours of the agent views.
class AgentStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor claude READ claude CONSTANT)
    Q_PROPERTY(QColor codex READ codex CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT)
    // Text of lesser weight.
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)

public:
    using QObject::QObject;

    static QColor claude() { return QColor::fromRgbF(0.85f, 0.47f, 0.34f); }
    static QColor codex() { return QColor::fromRgbF(0.55f, 0.75f, 1.0f); }
    static QColor orange() { return QColor(0xff, 0x9f, 0x0a); }
    static QColor green() { return QColor(0x30, 0xd1, 0x58); }
    static QColor yellow() { return QColor(0xff, 0xd6, 0x0a); }
    static QColor secondary() { return QColor::fromRgbF(1, 1, 1, 0.55f); }

    // The colour of the dot, the elapsed time and the closed notch's time
    // for a kind ("claude" or "codex").
    Q_INVOKABLE static QColor kindColor(const QString &kind) { return kind == QLatin1String("codex") ? codex() : claude(); }
};
