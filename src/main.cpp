#include "window/frmZinoskop.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    frmZinoskop window;
    window.Show();
    return QApplication::exec();
}
