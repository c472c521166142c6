#pragma once

// Whether the desktop has a session to show a window in.

namespace platform {

// Whether a display server that Qt's xcb or wayland platform could use is there to talk to,
// told before Qt is started: Qt aborts when no platform plugin can be set up.
bool graphicalSessionReachable();

// Shown when there is none, on one line.
inline constexpr const char *noGraphicalSession =
        "Zinoskop braucht eine grafische Sitzung (X11 oder Wayland), es ist aber keine "
        "erreichbar.\n";

} // namespace platform
