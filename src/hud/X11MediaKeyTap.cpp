/*
 * Grabs the media keys on the X11 root window and turns the matching key events into calls to the
 * handler. The constructor resolves each key's keycodes and the Num Lock modifier bit, asks XKB
 * for detectable auto-repeat and installs the native event filter, but only when there is an X
 * connection and the session is not Wayland. grab() brings the set of grabbed keys in line with
 * the requested list. nativeEventFilter consumes events for grabbed keys and tracks which keycodes
 * are held down so that repeats can be flagged.
 */
#include "hud/X11MediaKeyTap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <X11/XF86keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member `explicit`, a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

Q_LOGGING_CATEGORY(lcKeys, "halvio.hud.keys", QtWarningMsg)

namespace {
// The keysym whose keycodes identify which modifier bit Num Lock occupies.
constexpr xcb_keysym_t numLockKeysym = 0xff7f;

// A value not covered by the switch yields keysym 0.
uint32_t keysymOf(MediaKey key)
{
    switch (key) {
    case MediaKey::volumeUp:
        return XF86XK_AudioRaiseVolume;
    case MediaKey::volumeDown:
        return XF86XK_AudioLowerVolume;
    case MediaKey::brightnessUp:
        return XF86XK_MonBrightnessUp;
    case MediaKey::brightnessDown:
        return XF86XK_MonBrightnessDown;
    case MediaKey::mute:
        return XF86XK_AudioMute;
    }
    return 0;
}

constexpr MediaKey allKeys[] = {
    MediaKey::volumeUp, MediaKey::volumeDown, MediaKey::mute, MediaKey::brightnessUp, MediaKey::brightnessDown};

bool isWaylandDesktop()
{
    // Either variable is enough to mark the session as Wayland.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QList<uint8_t> keycodesOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    QList<uint8_t> codes;
    // The returned array is allocated with malloc and ends with XCB_NO_SYMBOL; unique_ptr frees
    // it. A null result leaves the list empty. Duplicate keycodes are dropped so that each code is
    // grabbed only once.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> list(xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
    for (const xcb_keycode_t *code = list.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (!codes.contains(*code))
            codes.append(*code);
    }
    return codes;
}
} // namespace

X11MediaKeyTap::X11MediaKeyTap()
{
    m_wayland = isWaylandDesktop();
    // qGuiApp is null when no GUI application exists, and then the tap stays unavailable.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || m_wayland)
        return;
    m_connection = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // The first screen's root window receives all grabs and is checked against incoming events.
    m_root = xcb_setup_roots_iterator(setup).data->root;

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    for (const MediaKey key : allKeys)
        m_keycodes.insert(key, keycodesOf(symbols, keysymOf(key)));

    // Which modifier Num Lock is (Mod2 almost everywhere).
    const QList<uint8_t> numLock = keycodesOf(symbols, numLockKeysym);
    // The key symbol table is freed once every keysym lookup is done.
    xcb_key_symbols_free(symbols);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr), &std::free);
    if (mapping) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        // The mapping has eight rows of perModifier keycodes each, and the row index becomes the
        // mask bit. Example: Num Lock in row 4 gives 1 << 4 = 16, the Mod2 mask. If Num Lock
        // appears in several rows, the last one wins.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                if (numLock.contains(codes[modifier * perModifier + i]))
                    m_numLockMask = static_cast<uint16_t>(1u << modifier);
            }
        }
    }
    // Mod2 is used when the mapping reply failed or holds no Num Lock key.
    if (!m_numLockMask)
        m_numLockMask = XCB_MOD_MASK_2;

    // A held key repeats as presses without releases in between.
    xcb_discard_reply(m_connection,
        xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
            .sequence);
    // The filter is installed last, and only on this connected path, which is why the destructor
    // removes it only when a connection exists.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11MediaKeyTap::~X11MediaKeyTap()
{
    // Without a connection nothing was grabbed or installed.
    if (!m_connection)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Releases every grabbed key, then flushes so the ungrab requests reach the server before the
    // connection is used no further.
    for (const MediaKey key : std::as_const(m_grabbed))
        ungrabKey(key);
    xcb_flush(m_connection);
}

bool X11MediaKeyTap::isAvailable() const
{
    return m_connection != nullptr;
}

QList<MediaKey> X11MediaKeyTap::grabbedKeys() const
{
    return m_grabbed;
}

// Passive grabs match the exact modifier state, so each key is grabbed with every lock
// combination. There are 2 bases × 4 lock sets = 8 combinations. With Num Lock on Mod2 (16) these
// are 0, 2, 16 and 18, plus 9, 11, 25 and 27 with Alt+Shift added.
QList<uint16_t> X11MediaKeyTap::modifierCombinations() const
{
    QList<uint16_t> combinations;
    for (const uint16_t base : {uint16_t(0), uint16_t(XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT)}) {
        for (const uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)})
            combinations.append(static_cast<uint16_t>(base | locks));
    }
    return combinations;
}

bool X11MediaKeyTap::grabKey(MediaKey key)
{
    // A key with no keycode on the current layout cannot be grabbed.
    const QList<uint8_t> codes = m_keycodes.value(key);
    if (codes.isEmpty())
        return false;
    QList<xcb_void_cookie_t> cookies;
    for (const uint8_t code : codes) {
        for (const uint16_t modifiers : modifierCombinations())
            cookies.append(xcb_grab_key_checked(
                m_connection, 0, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            // The caller owns each returned error and must free it.
            std::free(error);
        }
    }
    if (refused) {
        // Another client holds it (BadAccess): release what we did get, so
        // the key stays with that client whatever the modifiers.
        qCDebug(lcKeys) << "key held by another client:" << keyName(key);
        ungrabKey(key);
        return false;
    }
    return true;
}

void X11MediaKeyTap::ungrabKey(MediaKey key)
{
    for (const uint8_t code : m_keycodes.value(key)) {
        for (const uint16_t modifiers : modifierCombinations())
            xcb_ungrab_key(m_connection, code, m_root, modifiers);
    }
}

bool X11MediaKeyTap::grab(const QList<MediaKey> &keys)
{
    // Without an X connection, the call succeeds only when no keys were asked for.
    if (!m_connection)
        return keys.isEmpty();
    // The loop runs over a copy because removeAll changes m_grabbed.
    for (const MediaKey key : QList<MediaKey>(m_grabbed)) {
        if (!keys.contains(key)) {
            ungrabKey(key);
            m_grabbed.removeAll(key);
        }
    }
    bool all = true;
    for (const MediaKey key : keys) {
        if (m_grabbed.contains(key))
            continue;
        // A refused key is left out of m_grabbed while the remaining keys are still tried. In that
        // case the result is false.
        if (grabKey(key))
            m_grabbed.append(key);
        else
            all = false;
    }
    // The ungrab requests are unchecked, so they are flushed here to reach the server.
    xcb_flush(m_connection);
    return all;
}

bool X11MediaKeyTap::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The high bit marks events sent with SendEvent. Masking it lets those events count as well.
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share the same layout, so one cast serves both.
    auto *keyEvent = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Grab events are reported on the root window. Key events delivered to other windows pass
    // through.
    if (keyEvent->event != m_root)
        return false;
    for (const MediaKey key : std::as_const(m_grabbed)) {
        if (!m_keycodes.value(key).contains(keyEvent->detail))
            continue;
        const bool down = type == XCB_KEY_PRESS;
        // With detectable auto-repeat, a press for a keycode that is still held down is a repeat.
        const bool repeat = down && m_down.contains(keyEvent->detail);
        if (down)
            m_down.insert(keyEvent->detail);
        else
            m_down.remove(keyEvent->detail);
        // "Fine" means Alt (Mod1) and Shift are both held, which is the second base of the grabbed
        // combinations.
        const bool fine = (keyEvent->state & XCB_MOD_MASK_1) && (keyEvent->state & XCB_MOD_MASK_SHIFT);
        if (handler)
            handler(key, down, repeat, fine);
        // Returning true consumes the event, so Qt does not deliver it any further.
        return true;
    }
    return false;
}
