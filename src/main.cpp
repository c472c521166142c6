#include "GraphicalSession.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/Application.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (!graphicalSessionReachable()) {
        std::fputs(noGraphicalSession, stderr);
        return 1;
    }
    toolkit::Application application(argc > 0 && argv[0] ? argv[0] : "zinoskop",
                                     noGraphicalSession);
    frmZinoskop window;
    window.Show();
    return application.exec();
}
