#include "Seeds.h"

#include "Fixtures.h"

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
    return seeds;
}

} // namespace fuzzing
