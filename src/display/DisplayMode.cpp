#include "window/frmZinoskop.h"

// The zoom list and the option buttons set each other; a chain stops where a setting finds its
// value already in place.

void frmZinoskop::lstGröße_Click()
{
    optGröße(1).setValue(true);
    BildAnpassen();
}

void frmZinoskop::optGröße_Click(int16_t)
{
    lstGröße.setListIndex(3);
    BildAnpassen();
}
