#pragma once

#include "hud/HUDBackends.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QList>
#include <QSet>

#include <cstdint>

struct xcb_connection_t;

// The media keys through passive grabs on the X11 root window: each key with
// every combination of Caps Lock and Num Lock, alone and with Alt+Shift.
// Presses, releases and repeats reach the handler. A key another client has
// grabbed (the desktop) is refused by the server and left to it.
class X11MediaKeyTap final : public MediaKeyTap, public QAbstractNativeEventFilter
{
public:
    // Uses the application's X connection; unavailable without one, and on
    // Wayland sessions, whose compositor never hands its keys to XWayland.
    X11MediaKeyTap();
    ~X11MediaKeyTap() override;

    bool isAvailable() const override;
    bool grab(const QList<MediaKey> &keys) override;
    QList<MediaKey> grabbedKeys() const override;
    bool isWaylandSession() const override { return m_wayland; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QList<uint16_t> modifierCombinations() const;
    bool grabKey(MediaKey key);
    void ungrabKey(MediaKey key);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    bool m_wayland = false;
    uint16_t m_numLockMask = 0;
    QMap<MediaKey, QList<uint8_t>> m_keycodes;
    QList<MediaKey> m_grabbed;
    QSet<uint8_t> m_down;
};
