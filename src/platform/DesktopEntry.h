#pragma once

// The program's desktop entry: its windows tied to it, and the icon it names.

namespace platform {

// Ties the program's windows to its desktop entry, and gives them the icon the entry names once
// the first window has been painted. Once Qt's application stands, before the first window.
void joinDesktopEntry();

} // namespace platform
