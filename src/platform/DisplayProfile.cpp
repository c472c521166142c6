/*
 * Fetches the colour profile bytes from an X11 root window over Qt's own connection and hands them
 * to the picture code unparsed. A failed lookup yields an empty vector, which is still handed on;
 * without X11 nothing is.
 */
#include "platform/DisplayProfile.h"

#include "picture/Display.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {
// Display profiles are some kilobytes, vcgt tables and all; a root window may hold anything.
constexpr std::uint32_t largestProfile = 16 << 20;
} // namespace

std::vector<std::uint8_t> rootWindowProfile(xcb_connection_t *connection, int screen)
{
    if (!connection || xcb_connection_has_error(connection))
        return {};
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Each step lowers rem, so screen 2 on a one-screen server stops after one step with rem 0.
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    if (roots.rem <= 0)
        return {};
    const xcb_window_t root = roots.data->root;

    const char name[] = "_ICC_PROFILE";
    // The 1 asks for an existing atom only, so a name the server doesn't know gives XCB_ATOM_NONE.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr),
            &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The length counts four-byte units: 16777216 / 4 = 4194304.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, root, atom->atom,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    largestProfile / 4),
                                   nullptr),
            &std::free);
    // A missing property has format 0; bytes left over mean a truncated profile.
    if (!property || property->format != 8 || property->bytes_after != 0)
        return {};
    const auto *bytes = static_cast<const std::uint8_t *>(xcb_get_property_value(property.get()));
    // Copies the bytes before the reply holding them is freed.
    return {bytes, bytes + xcb_get_property_value_length(property.get())};
}

void useDisplayProfile()
{
#if QT_CONFIG(xcb)
    const auto *x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return;
    // Qt's connection is to the default screen, which is the first on nearly every server.
    picture::setDisplayProfile(rootWindowProfile(x11->connection(), 0));
#endif
}

} // namespace platform
