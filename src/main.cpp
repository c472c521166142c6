#include "GraphicalSession.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/Application.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (!graphicalSessionReachable()) {
        std::fputs(noGraphicalSession, stderr);
        return 1;
    }
    toolkit::Application application(argc > 0 && argv[0] ? argv[0] : "zinoskop",
                                     noGraphicalSession);
    int exitCode = 0;
    {
        frmZinoskop window;
        window.Show();
        exitCode = application.exec();
    }
    // The window is gone and nothing is kept or written: the program ends now, without waiting
    // for renders still running on other threads (pictures rendered ahead, at the lowest
    // priority, can take long to see that they are no longer wanted on a busy machine).
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
