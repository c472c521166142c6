// Qt Widgets reached through Qt's common include directory.
#include <QtWidgets/QWidget>

int main()
{
    return sizeof(QWidget) > 0 ? 0 : 1;
}
