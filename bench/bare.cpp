// Qt's own way to a first picture, for the benchmark's start: a bare window shown maximised,
// the file decoded by Qt's reader straight to the size asked for, and painted where the
// viewer's display field holds its picture (2, 202 pixels into the window).
// Usage: zinoskop-bench-bare FILE WIDTH HEIGHT

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class View : public QWidget
{
public:
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!picture.isNull())
            QPainter(this).drawImage(QPoint(2, 202), picture);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    View view;
    view.showMaximized();
    // Decoded once the event loop runs, so that the window is mapped and laid out by the server
    // and the window manager meanwhile: Qt's quickest way, not the serial one.
    QTimer::singleShot(0, &view, [&] {
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(std::atoi(argv[2]), std::atoi(argv[3])));
        view.picture = reader.read();
        if (view.picture.isNull())
            QCoreApplication::exit(1);
        view.update();
    });
    return app.exec();
}
