/*
 * Builds in memory the sample files the fuzz targets start from: pictures Qt can write itself,
 * GIF, BMP and ICO files put together by fixtures, colour profiles, JPEGs with particular markers
 * or restart intervals, and Windows metafiles. fixtureSeeds makes the plain pictures first,
 * appends the lists of its two helpers, then adds the restart JPEGs and the metafiles. Several
 * seeds share one spec object that is altered between appends, so the order of assignments
 * matters: a field that is not set again carries over into the next seed.
 */
#include "Seeds.h"

#include "Fixtures.h"
#include "IccBytes.h"
#include "JpegBytes.h"
#include "RasterFixtures.h"
#include "wmf/WmfBytes.h"

#include <QImage>

namespace fuzzing {

namespace {

QImage filled(QSize size, const QColor &color, QImage::Format format = QImage::Format_RGB32)
{
    // Filled with an alpha channel first, so that the colour's alpha survives when the wanted
    // format has one; the default RGB32 drops it.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image.convertToFormat(format);
}

// The forms the GIF and BMP decoders read besides what Qt writes.
QList<Seed> gifAndBmpSeeds()
{
    QList<Seed> seeds;
    const QList<QRgb> four = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    fixtures::GifSpec gif;
    gif.screen = QSize(11, 9);
    gif.global = four;
    // The frame is smaller than the 11 x 9 screen and leaves a margin on each side: 1 left and
    // right, 2 above, 1 below.
    gif.frame = QRect(1, 2, 9, 6);
    // The 54 indexes run 0, 3, 2, 1 over and over. As a row is 9 wide, each row starts with
    // another index than the one above it, so rows put in the wrong order show.
    for (int i = 0; i < 9 * 6; ++i)
        gif.indexes.append(char(i * 7 % 4));
    gif.interlaced = true;
    gif.transparent = 3;
    seeds.append({"interlaced-transparent.gif", fixtures::gif(gif)});
    gif.interlaced = false;
    gif.local = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    // The local palette has two colours only, so 2 becomes 1 and 3 becomes 0. transparent is still
    // 3, an index no pixel has any more.
    gif.indexes.replace('\x02', '\x01').replace('\x03', '\x00');
    seeds.append({"local-palette.gif", fixtures::gif(gif)});
    // Enough noise for the LZW table to fill: 12-bit codes from the start, and a table kept
    // full to the end.
    fixtures::GifSpec noise;
    noise.screen = QSize(48, 48);
    noise.global = four;
    noise.frame = QRect(0, 0, 48, 48);
    // The product wraps at 32 bits, and its bits 13 and 14 pick one of the four colours.
    for (int i = 0; i < 48 * 48; ++i)
        noise.indexes.append(char((quint32(i) * 2654435761u >> 13) % 4));
    noise.minCodeSize = 11;
    seeds.append({"code-size-11.gif", fixtures::gif(noise)});
    noise.minCodeSize = 0;
    noise.deferredClear = true;
    noise.interlaced = true;
    seeds.append({"deferred-clear-interlaced.gif", fixtures::gif(noise)});

    fixtures::BmpSpec rle;
    rle.size = QSize(6, 3);
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = four;
    // The length is given because the data holds zero bytes: read as a C string, it would end
    // after its first byte.
    rle.pixels = QByteArray("\x04\x00\x00\x03\x01\x02\x03\x00\x00\x00\x02\x01\x00\x02\x02\x01"
                            "\x09\x02\x00\x01",
                            20);
    seeds.append({"rle8-delta.bmp", fixtures::bmp(rle)});
    rle.bits = 4;
    rle.compression = 2;
    rle.pixels = QByteArray("\x03\x01\x00\x03\x23\x00\x00\x00\x01\x33\x00\x01", 12);
    seeds.append({"rle4.bmp", fixtures::bmp(rle)});
    fixtures::BmpSpec fields;
    fields.headerSize = 124;
    fields.size = QSize(3, 2);
    fields.bits = 16;
    fields.compression = 3;
    // Four bits to each mask: the pixel 0x1234 gives 2, 3 and 4 under the first three and 1 under
    // the last.
    fields.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    fields.pixels = fixtures::packedRows({{0xFF00, 0x80F0, 0x1234}, {0, 0xF123, 0x7777}}, 16);
    fields.colorSpace = 0x4D424544; // an embedded profile
    // Filler and no usable profile: an ICC header alone takes 128 bytes.
    fields.profile = QByteArray(64, 'p');
    seeds.append({"v5-bitfields-profile.bmp", fixtures::bmp(fields)});
    // The size stays 3 x 2, and the masks, colour space and profile also stay set in the spec from
    // the seed before.
    fields.headerSize = 12;
    fields.bits = 4;
    fields.compression = 0;
    fields.palette = four;
    fields.pixels = fixtures::packedRows({{0, 1, 2}, {3, 2, 1}}, 4);
    seeds.append({"os2-core-4bit.bmp", fixtures::bmp(fields)});
    return seeds;
}

// Colour profiles whose float pipelines are at the bound and past it, and the markers a JPEG
// carries them in: the colour target reads a first byte of its own (0 for an RGB profile, 1 for
// a CMYK one), the picture targets whole files.
QList<Seed> profileAndMarkerSeeds()
{
    using iccbytes::Role;
    QList<Seed> seeds;
    // A count and a character make a real zero byte; the literal "\0" would give an empty array.
    // 16 is at the bound and 17 one past it, so both have to follow if the bound moves.
    seeds.append({"pipeline-at-the-bound.icc",
                  QByteArray(1, '\0') + iccbytes::longPipeline(Role::RgbInput, 16)});
    seeds.append({"pipeline-past-the-bound.icc",
                  QByteArray(1, '\0') + iccbytes::longPipeline(Role::RgbInput, 17)});
    seeds.append({"cmyk-pipeline.icc",
                  QByteArray(1, '\1') + iccbytes::longPipeline(Role::CmykInput, 4)});
    const QImage noise = fixtures::noise({13, 9});
    seeds.append(
            {"float-pipeline-profile.jpg",
             jpegbytes::encoded(noise, {.iccProfile = iccbytes::longPipeline(Role::RgbInput, 8)})});
    seeds.append({"cmyk-float-pipeline-profile.jpg",
                  jpegbytes::encoded(noise,
                                     {.cmyk = true,
                                      .iccProfile = iccbytes::longPipeline(Role::CmykInput, 8)})});
    // Built from the inside out: Exif orientation first, then 20 empty APP1 segments, then 20
    // empty APP2 ones. Exif data travels in an APP1 itself, so a reader has to tell it from empty
    // segments with the same marker.
    seeds.append({"app1-app2-segments.jpg",
                  jpegbytes::withEmptySegments(
                          jpegbytes::withEmptySegments(
                                  fixtures::withExifOrientation(fixtures::encoded(noise, "jpg"), 3),
                                  0xE1, 20),
                          0xE2, 20)});
    return seeds;
}

} // namespace

QList<Seed> fixtureSeeds()
{
    // Neither side is a multiple of 8, so JPEG blocks at the right and bottom are only partly
    // covered and a row of a 1-bit picture ends inside a byte.
    const QImage noise = fixtures::noise({13, 9});
    QList<Seed> seeds;
    // GIF is absent because Qt reads it but does not write it; the fixtures build those.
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
    // The largest entry stands in the middle, so taking the largest differs from taking the first
    // or the last.
    seeds.append({"three-entries.ico",
                  fixtures::iconFile({filled({16, 16}, Qt::red), filled({32, 32}, Qt::green),
                                      filled({8, 8}, Qt::blue)})});
    // The first frame covers only part of the 12 x 8 screen, the second all of it.
    seeds.append({"animated.gif",
                  fixtures::animatedGif({12, 8},
                                        {{QRect(2, 1, 6, 4), Qt::red},
                                         {QRect(0, 0, 12, 8), Qt::blue}})});
    seeds.append({"checkerboard.jpg", fixtures::encoded(fixtures::checkerboard({17, 11}), "jpg")});
    for (const Seed &seed : gifAndBmpSeeds())
        seeds.append(seed);
    for (const Seed &seed : profileAndMarkerSeeds())
        seeds.append(seed);
    // Restart intervals, which let a JPEG decode in stripes: after each MCU row, and after a
    // number of MCUs that starts a row only now and then.
    const QImage wider = fixtures::noise({45, 70});
    jpegbytes::Options restarts;
    restarts.restartRows = 1;
    seeds.append({"restart-each-row.jpg", jpegbytes::encoded(wider, restarts)});
    // MCUs are now 8 x 8 pixels, so 45 x 70 makes 9 rows of 6 MCUs, with a restart interval for
    // each row.
    restarts.lumaSampling = {1, 1};
    seeds.append({"restart-each-row-444.jpg", jpegbytes::encoded(wider, restarts)});
    seeds.append({"restart-each-row-grey.jpg",
                  jpegbytes::encoded(wider.convertToFormat(QImage::Format_Grayscale8), restarts)});
    restarts.lumaSampling = {2, 2};
    // Back to 0, since libjpeg lets an interval given in rows override one given in MCUs.
    restarts.restartRows = 0;
    // With 16 x 16 MCUs the picture is 3 across and 5 down. Intervals begin at MCUs 0, 5 and 10,
    // while rows begin at multiples of 3.
    restarts.restartMcus = 5;
    seeds.append({"restart-every-5-mcus.jpg", jpegbytes::encoded(wider, restarts)});

    // Objects are selected by the slot they were created in: pen 0, brush 1, null pen 2, so a new
    // object put between them shifts the numbers. Raw records hold their parameters in reverse of
    // the GDI call, the ellipse as bottom, right, top, left; the polygon has its point count
    // first, then x and y pairs in order.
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
    // Without the placeable header, only the window records tell the picture's extent.
    WmfBytes plain;
    seeds.append({"shapes-plain.wmf", shapes(plain).bytes()});
    WmfBytes text;
    // The box from -100 to 500 and -50 to 250 is 600 x 300, matching the window's origin and
    // extent; at 576 units to the inch it is about 1.04 inches wide. The text needs one advance
    // for each of its eight letters.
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
