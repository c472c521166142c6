// The main window, from a room below it.
#include "window/frmZinoskop.h"

int main()
{
    return sizeof(frmZinoskop) > 0 ? 0 : 1;
}
