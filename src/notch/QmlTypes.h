/*
 * Registers the managers and the notch view model with the QML type system, so views can name them
 * as property types while QML can never create one. Each macro use declares a small gadget struct
 * that points QML at an existing C++ class rather than changing the class itself.
 */
#pragma once

// Makes the app's C++ types known to the notch views. Managers are created by
// the app model and handed down as required properties, never by QML.

#include "agents/AgentMonitor.h"
#include "alerts/AlertManager.h"
#include "app/AppSettings.h"
#include "calendar/CalendarManager.h"
#include "dev/DevServerScanner.h"
#include "dev/XcodeBuildMonitor.h"
#include "hud/HUDManager.h"
#include "music/LyricsManager.h"
#include "music/MusicManager.h"
#include "notch/NotchViewModel.h"
#include "power/BatteryManager.h"
#include "power/KeepAwakeManager.h"
#include "reflect/ReflectStore.h"
#include "shelf/ShelfManager.h"

#include <QtQml/qqmlregistration.h>

// Type##Registration gives each type its own struct name, so the uses can sit side by side. The
// element takes the class's own name, and a QML attempt to create one fails with the quoted
// message.
#define HALVIO_QML_MANAGER(Type)                                                                                       \
    struct Type##Registration {                                                                                        \
        Q_GADGET                                                                                                       \
        QML_FOREIGN(Type)                                                                                              \
        QML_NAMED_ELEMENT(Type)                                                                                        \
        QML_UNCREATABLE("Owned by the app model")                                                                      \
    };

HALVIO_QML_MANAGER(NotchViewModel)
HALVIO_QML_MANAGER(AppSettings)
HALVIO_QML_MANAGER(MusicManager)
HALVIO_QML_MANAGER(LyricsManager)
HALVIO_QML_MANAGER(BatteryManager)
HALVIO_QML_MANAGER(CalendarManager)
HALVIO_QML_MANAGER(ShelfManager)
HALVIO_QML_MANAGER(HUDManager)
HALVIO_QML_MANAGER(AlertManager)
HALVIO_QML_MANAGER(ReflectStore)
HALVIO_QML_MANAGER(AgentMonitor)
HALVIO_QML_MANAGER(XcodeBuildMonitor)
HALVIO_QML_MANAGER(KeepAwakeManager)
HALVIO_QML_MANAGER(DevServerScanner)

#undef HALVIO_QML_MANAGER
