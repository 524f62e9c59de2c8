#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The icons of the notch views, named as in the design and drawn from the
// bundled icon font, plus the fonts the views use.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)

public:
    using QObject::QObject;

    // Makes sure the icon and text faces are known; safe to call again.
    static void loadFonts();

    // The icon font's glyph (a ligature name) for a symbol name; an empty
    // string for an unknown name, which draws nothing.
    Q_INVOKABLE static QString glyph(const QString &symbol);

    static QString iconFamily();
    // The rounded face for all text of the notch.
    static QString textFamily();
};
