#include "window/frmZinoskop.h"

void frmZinoskop::drvAuswahl_Change()
{
    const std::string drive = drvAuswahl.Drive();
    dirAuswahl.setPath(drive);
}

void frmZinoskop::dirAuswahl_Change()
{
    const std::string folder = dirAuswahl.Path();
    filAuswahl.setPath(folder);
}

void frmZinoskop::filAuswahl_Click()
{
    const std::string folder = dirAuswahl.Path();
    const std::string name = filAuswahl.FileName();
    // Joined unconditionally, as a person would type it: a file in the root gets "//name".
    strBilddatei = folder + "/" + name;
    BildAnpassen();
}
