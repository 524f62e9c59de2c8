#pragma once

#include "notch/Symbols.h"

#include <QQmlEngine>

void qml_register_types_Halvio();

// The app's QML module and fonts, registered once per test program.
inline void registerHalvioViews()
{
    static const bool registered = [] {
        qml_register_types_Halvio();
        Symbols::loadFonts();
        return true;
    }();
    Q_UNUSED(registered);
}

// An engine that loads the app's views from the resources.
class ViewEngine : public QQmlEngine
{
public:
    ViewEngine()
    {
        registerHalvioViews();
        addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};
