// Another X client that holds a key the way a desktop does: a passive grab on
// the root window with any modifiers. Prints "held" once the server has
// accepted the grab and keeps it until its standard input closes.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keyholder KEYSYM (hex)\n");
        return 2;
    }
    const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[1], nullptr, 16));
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes || *codes == XCB_NO_SYMBOL)
        return 1;
    for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
        xcb_generic_error_t *error = xcb_request_check(connection,
            xcb_grab_key_checked(connection, 0, root, XCB_MOD_MASK_ANY, *code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error)
            return 1;
    }
    std::free(codes);
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return 0;
}
