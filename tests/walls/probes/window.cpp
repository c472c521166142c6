// What the window logic may reach: the toolkit's controls, the error room and Qt's non-widget
// classes.
#include "error/ErrorMode.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/LoadPicture.h"

#include <QImage>

int main()
{
    return sizeof(frmZinoskop) > 0 && !QImage().isNull() ? 1 : 0;
}
