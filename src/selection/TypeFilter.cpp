/*
 * Rebuilds the file list's pattern from the ticked boxes in index order: jpg and gif ticked give
 * "*.jpg;*.gif".
 */
#include "window/frmZinoskop.h"

void frmZinoskop::chkDateityp_Click(int16_t)
{
    strMuster.clear();
    for (int16_t index = 0; index <= 4; ++index) {
        if (chkDateityp(index).Value() == 1) {
            if (!strMuster.empty())
                strMuster += ";";
            strMuster += "*." + chkDateityp(index).Caption();
        }
    }
    filAuswahl.setPattern(strMuster);
}
