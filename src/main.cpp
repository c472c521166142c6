#include "window/frmZinoskop.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Ties the window to its desktop entry, and gives it the icon that entry names.
    QGuiApplication::setDesktopFileName("io.github.zinoskop.Zinoskop");
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/%1/io.github.zinoskop.Zinoskop.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme("io.github.zinoskop.Zinoskop", icon));
    frmZinoskop window;
    window.Show();
    return QApplication::exec();
}
