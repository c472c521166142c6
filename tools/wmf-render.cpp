// wmf-render FILE OUT.png [SCALE | WIDTHxHEIGHT]: draws a metafile at SCALE times its natural
// size (1 if not given), or stretched over WIDTHxHEIGHT pixels, on white, as the viewer would, and
// writes it as PNG.
#include "picture/wmf/WmfPicture.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // a tool for scripts, with no display
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: wmf-render FILE OUT.png [SCALE | WIDTHxHEIGHT]\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "wmf-render: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const Result<std::shared_ptr<picture::Source>> opened =
            picture::wmf::open(file.read(picture::wmf::maxFileBytes + 1));
    if (!opened.ok()) {
        std::fprintf(stderr, "wmf-render: error %d\n", int(opened.error()));
        return 1;
    }
    picture::Source &picture = *opened.value();
    const QString size = args.size() > 3 ? args[3] : QStringLiteral("1");
    const QSize natural = picture.naturalSize();
    QSize view;
    if (size.contains(u'x')) {
        view = QSize(size.section(u'x', 0, 0).toInt(), size.section(u'x', 1, 1).toInt());
    } else {
        const double scale = size.toDouble();
        view = QSize(qRound(natural.width() * scale), qRound(natural.height() * scale));
    }
    view = view.expandedTo(QSize(1, 1));
    std::printf("%d %d\n", natural.width(), natural.height());
    const picture::Rendering r = picture.render(view, QRect(QPoint(0, 0), view));
    if (r.image.isNull()) {
        std::fprintf(stderr, "wmf-render: drawing failed\n");
        return 1;
    }
    QImage out(view, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(r.target, r.image);
    return out.save(args[2], "PNG") ? 0 : 1;
}
