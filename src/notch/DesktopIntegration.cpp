/*
 * Supplies the window-system calls the notch panel needs. create() returns the X11 form when Qt
 * runs on the xcb platform with a connection and a screen; otherwise it returns a form whose calls
 * do nothing and whose pointer comes from QCursor with no button state. The X11 form talks to the
 * X server over Qt's own xcb connection. Each query is a blocking round trip whose reply it frees,
 * and each change is flushed at once. The _NET_ACTIVE_WINDOW atom is interned once at
 * construction, and both focus calls return 0 or do nothing when that failed.
 */
#include "notch/DesktopIntegration.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

// Only warnings and worse are enabled by default, so the fallback message in create() appears only
// when this category's debug output is switched on.
Q_LOGGING_CATEGORY(lcDesktop, "halvio.platform.x11", QtWarningMsg)

namespace {
class NoDesktopIntegration final : public DesktopIntegration
{
public:
    void setInputRegion(QWindow &, const QRect &) override { }
    Pointer pointer() const override { return {QPointF(QCursor::pos()), false}; }
    void ignoreDesktopCrossings() override { }
    quintptr activeWindow() const override { return 0; }
    void activateWindow(quintptr) override { }
};

class X11DesktopIntegration final : public DesktopIntegration
{
public:
    X11DesktopIntegration(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection)
        , m_root(root)
        , m_activeAtom(atom("_NET_ACTIVE_WINDOW"))
    {
    }

    void setInputRegion(QWindow &window, const QRect &region) override
    {
        xcb_rectangle_t rect{static_cast<int16_t>(region.x()), static_cast<int16_t>(region.y()),
                             static_cast<uint16_t>(std::max(0, region.width())), static_cast<uint16_t>(std::max(0, region.height()))};
        // With an empty region no rectangle is passed, which sets an empty input shape so every
        // click reaches the windows below. Negative sizes are clamped to 0, and coordinates are
        // narrowed to 16 bits. The flush applies the shape now rather than at Qt's next flush.
        xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             static_cast<xcb_window_t>(window.winId()), 0, 0, region.isEmpty() ? 0 : 1, &rect);
        xcb_flush(m_connection);
    }

    Pointer pointer() const override
    {
        xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        if (!reply)
            return {QPointF(QCursor::pos()), false};
        // Device pixels to Qt's coordinates.
        const qreal ratio = qGuiApp->devicePixelRatio();
        // Example: with a device pixel ratio of 2, a root_x of 1600 gives 800. Only buttons 1 to 3
        // count as pressed.
        Pointer p{QPointF(reply->root_x / ratio, reply->root_y / ratio),
                  (reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0};
        free(reply);
        return p;
    }

    void ignoreDesktopCrossings() override
    {
        // The toolkit asks for crossing events on the root window, which
        // come whenever the pointer passes from the desktop into any window
        // or back. Halvio needs only its panel's own.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
        if (!attributes)
            return;
        // Only this client's own event mask on the root is changed. When neither crossing bit was
        // set, no write is sent.
        const uint32_t mask = attributes->your_event_mask & ~uint32_t(XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW);
        const bool changed = mask != attributes->your_event_mask;
        free(attributes);
        if (!changed)
            return;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    quintptr activeWindow() const override
    {
        if (m_activeAtom == XCB_NONE)
            return 0;
        // Asks for one 32-bit item of the root's active-window property. A reply under 4 bytes,
        // such as from an absent property, leaves the result 0.
        auto cookie = xcb_get_property(m_connection, 0, m_root, m_activeAtom, XCB_ATOM_WINDOW, 0, 1);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return 0;
        quintptr window = 0;
        if (xcb_get_property_value_length(reply) >= 4)
            window = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return window;
    }

    void activateWindow(quintptr window) override
    {
        if (!window || m_activeAtom == XCB_NONE)
            return;
        // Asks the window manager, as a pager would (source 2).
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window);
        event.type = m_activeAtom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // The message goes to the root with the substructure masks, so the window manager handling
        // the root receives it rather than the target window.
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        // With only_if_exists at 0, the server creates the atom when it does not exist yet, so
        // XCB_NONE comes back only when the request fails. This runs from the constructor's
        // initializer, so m_connection must stay declared before m_activeAtom.
        auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        if (!reply)
            return XCB_NONE;
        const xcb_atom_t result = reply->atom;
        free(reply);
        return result;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_activeAtom;
};
} // namespace

std::unique_ptr<DesktopIntegration> DesktopIntegration::create()
{
    auto *x11 = qGuiApp && QGuiApplication::platformName() == u"xcb" ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                                                       : nullptr;
    // nativeInterface may still give no X11 interface; without a connection, or with a setup
    // listing no screen, the neutral form is used. Only the first screen's root is taken.
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        if (screens.rem > 0)
            return std::make_unique<X11DesktopIntegration>(connection, screens.data->root);
    }
    qCDebug(lcDesktop) << "not on X11: clicks outside the notch are not passed through";
    return std::make_unique<NoDesktopIntegration>();
}
