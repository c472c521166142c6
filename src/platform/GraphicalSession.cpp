#include "platform/GraphicalSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// A Unix socket that accepts a connection; `abstract` names one in the abstract namespace.
bool accepts(const std::string &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// DISPLAY as libxcb reads it: [host]:number[.screen]. A local server listens on a socket named
// after its number, in the abstract namespace and in /tmp/.X11-unix; a display on another host
// is left to Qt to try.
bool x11Reachable()
{
    const std::string display = environment("DISPLAY");
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    return accepts(path, true) || accepts(path, false);
}

// The compositor's socket as libwayland-client finds it: WAYLAND_SOCKET hands over a
// connection ready made; WAYLAND_DISPLAY (default wayland-0) names a socket in
// XDG_RUNTIME_DIR, or is a path of its own.
bool waylandReachable()
{
    if (!environment("WAYLAND_SOCKET").empty())
        return true;
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    if (name.front() == '/')
        return accepts(name, false);
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    return !runtime.empty() && accepts(runtime + "/" + name, false);
}

std::vector<std::string> platformsQtTries()
{
    const std::string chosen = environment("QT_QPA_PLATFORM");
    if (chosen.empty()) {
        // As QGuiApplication orders them on Linux: wayland first where a session names it,
        // then xcb, Debian's default.
        std::vector<std::string> platforms;
        if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland")
            platforms.emplace_back("wayland");
        platforms.emplace_back("xcb");
        return platforms;
    }
    std::vector<std::string> platforms;
    std::string_view rest(chosen);
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        platforms.emplace_back(entry.substr(0, entry.find(':')));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    }
    return platforms;
}

} // namespace

bool graphicalSessionReachable()
{
    for (const std::string &platform : platformsQtTries()) {
        if (platform == "xcb") {
            if (x11Reachable())
                return true;
        } else if (platform.starts_with("wayland")) {
            if (waylandReachable())
                return true;
        } else if (!platform.empty()) {
            return true; // offscreen, vnc, eglfs...: chosen on purpose, Qt knows best
        }
    }
    return false;
}

} // namespace platform
