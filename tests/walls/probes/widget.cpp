// Outside the toolkit, a widget is out of reach.
#include <QWidget>

int main()
{
    return sizeof(QWidget) > 0 ? 0 : 1;
}
