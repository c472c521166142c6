#include "platform/DesktopEntry.h"
#include "platform/DisplayProfile.h"
#include "platform/GraphicalSession.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/Application.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (!platform::graphicalSessionReachable()) {
        std::fputs(platform::noGraphicalSession, stderr);
        return 1;
    }
    toolkit::Application application(argc > 0 && argv[0] ? argv[0] : "zinoskop",
                                     platform::noGraphicalSession);
    platform::joinDesktopEntry();
    // Read through Qt's connection, so once that stands, and before the window's first render.
    platform::useDisplayProfile();
    frmZinoskop window;
    window.Show();
    const int exitCode = application.exec();
    // Nothing is kept or written: the program ends now, with the window as it is, without waiting
    // for renders still running on other threads (a decode of a big picture does not stop half
    // way, and pictures rendered ahead, at the lowest priority, can take long to see that they
    // are no longer wanted on a busy machine).
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
