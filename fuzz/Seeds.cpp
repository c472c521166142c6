#include "Seeds.h"

#include "Fixtures.h"
#include "wmf/WmfBytes.h"

#include <QImage>

namespace fuzzing {

namespace {

QImage filled(QSize size, const QColor &color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image.convertToFormat(format);
}

} // namespace

QList<Seed> fixtureSeeds()
{
    const QImage noise = fixtures::noise({13, 9});
    QList<Seed> seeds;
    for (const char *format : {"jpg", "png", "bmp", "ico", "ppm", "pgm", "pbm", "xbm", "xpm"})
        seeds.append({QByteArray("noise.") + format, fixtures::encoded(noise, format)});
    seeds.append({"indexed.bmp",
                  fixtures::encoded(noise.convertToFormat(QImage::Format_Indexed8), "bmp")});
    seeds.append(
            {"mono.bmp", fixtures::encoded(noise.convertToFormat(QImage::Format_Mono), "bmp")});
    seeds.append({"alpha.png",
                  fixtures::encoded(filled({6, 5}, QColor(0, 0, 255, 90), QImage::Format_ARGB32),
                                    "png")});
    seeds.append({"top-down.bmp", fixtures::topDownBmp(noise)});
    seeds.append({"exif-orientation-6.jpg",
                  fixtures::withExifOrientation(fixtures::encoded(noise, "jpg"), 6)});
    seeds.append({"three-entries.ico",
                  fixtures::iconFile({filled({16, 16}, Qt::red), filled({32, 32}, Qt::green),
                                      filled({8, 8}, Qt::blue)})});
    seeds.append({"animated.gif",
                  fixtures::animatedGif({12, 8},
                                        {{QRect(2, 1, 6, 4), Qt::red},
                                         {QRect(0, 0, 12, 8), Qt::blue}})});
    seeds.append({"checkerboard.jpg", fixtures::encoded(fixtures::checkerboard({17, 11}), "jpg")});

    const auto shapes = [](WmfBytes &wmf) -> WmfBytes & {
        return wmf.windowOrg(0, 0)
                .windowExt(400, 300)
                .pen(Qt::blue, 3)
                .brush(Qt::yellow)
                .select(0)
                .select(1)
                .rectangle(10, 10, 200, 150)
                .record(0x0418, {280, 390, 160, 220}) // ellipse
                .record(0x0324, {3, 20, 290, 200, 160, 380, 290}) // polygon
                .record(0x001E, {}) // SaveDC
                .nullPen()
                .select(2)
                .rectangle(300, 20, 390, 100)
                .record(0x0127, {-1}); // RestoreDC
    };
    WmfBytes placeable;
    placeable.placeable(0, 0, 400, 300, 1440);
    seeds.append({"shapes-placeable.wmf", shapes(placeable).bytes()});
    WmfBytes plain;
    seeds.append({"shapes-plain.wmf", shapes(plain).bytes()});
    WmfBytes text;
    text.placeable(-100, -50, 500, 250, 576)
            .windowOrg(-100, -50)
            .windowExt(600, 300)
            .font(-40, "Liberation Serif")
            .select(0)
            .textColor(Qt::darkGreen)
            .textAlign(0x18)
            .transparentText()
            .extTextOut(10, 100, "Zinoskop", {30, 30, 30, 30, 30, 30, 30, 30});
    seeds.append({"text.wmf", text.bytes()});
    return seeds;
}

} // namespace fuzzing
