// A toolkit header made for the toolkit's own use, which speaks widgets.
#include "window/toolkit/internal/ImageView.h"

int main()
{
    return 0;
}
