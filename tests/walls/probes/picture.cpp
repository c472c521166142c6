// What a picture room may reach: the picture types, the metafile entry points, Qt Gui.
#include "picture/Picture.h"
#include "picture/wmf/WmfPicture.h"

#include <QPainter>

int main()
{
    return picture::Picture().isEmpty() ? 0 : 1;
}
