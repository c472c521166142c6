/*
 * Writes small generated pictures to files, loads them and checks what render() gives for a view
 * size and a visible rectangle: size, target, pixel format, outcome and colours. Test slots get
 * their rows from the slot of the same name ending in _data, fetch them by column name, and pass
 * encoded bytes through loaded(), which writes them into the shared folder and opens them.
 * References are computed independently of the render under test where that is possible: by
 * QImage's own decoding and scaling, by feeding the resampler directly, or as known colours.
 * Lossless cases are mostly compared exactly, while JPEG colours get a tolerance.
 */
#include "Fixtures.h"
#include "JpegBytes.h"
#include "RasterFixtures.h"

#include "picture/Loader.h"
#include "picture/raster/Resampler.h"
#include "support/ZonePlate.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using fixtures::Folder;

namespace {

// A new QImage holds uninitialised memory, so the fill has to cover it whole. In the default RGB32
// format the colour's alpha is lost; a translucent picture needs an explicit ARGB format.
QImage filled(QSize size, const QColor &color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

// Stored in the file as it is: red, green / blue, yellow.
QImage quadrants(QSize size)
{
    // Both sides must be even: the halves are integers, so 9 x 8 would give w = 4 and leave the
    // ninth column unpainted, with undefined content. Callers pass 64 x 32 and 8 x 8.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::green);
    painter.fillRect(0, h, w, h, Qt::blue);
    painter.fillRect(w, h, w, h, Qt::yellow);
    return image;
}

// Each channel is compared on its own, with the tolerance included: 247 against 255 passes at 8,
// 246 does not. Alpha is not compared.
bool isNear(QRgb actual, const QColor &expected, int tolerance)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance
            && qAbs(qGreen(actual) - expected.green()) <= tolerance
            && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

// QImage's comparison is false when the formats differ, whatever the pixels. Bringing both sides
// to RGB32 leaves only size and colour to decide.
QImage opaque(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test runs the private slots in order of declaration on one object, and calls a slot's _data
// partner by name before it. Renaming one of a pair without the other parts a test from its rows.
class TestPictureRender : public QObject
{
    Q_OBJECT

private slots:
    void cropAtNaturalSize_data();
    void cropAtNaturalSize();
    void enlargementGivesSourcePixels_data();
    void enlargementGivesSourcePixels();
    void enlargementIsOneRuleForEveryFormat_data();
    void enlargementIsOneRuleForEveryFormat();
    void reductionAveragesArea_data();
    void reductionAveragesArea();
    void strongReductionIsOneRuleForEveryFormat_data();
    void strongReductionIsOneRuleForEveryFormat();
    void jpegReductionLeavesNoGhostRings();
    void exifOrientationRendersUpright_data();
    void exifOrientationRendersUpright();
    void eachFormatsPicture_data();
    void eachFormatsPicture();
    void embeddedProfilesAreConverted_data();
    void embeddedProfilesAreConverted();
    void stoppedRenderEndsCancelled();
    void nothingToDraw_data();
    void nothingToDraw();
    void replacedFileRendersOldContent_data();
    void replacedFileRendersOldContent();

private:
    picture::Picture loaded(const QByteArray &name, const QByteArray &bytes);

    // Lives as long as the test object, so file names are shared by rows and tests: a repeated
    // name such as "same.bmp" is written anew before it is loaded.
    Folder m_folder;
};

// The picture in a file of these bytes, or an empty one after a failed check.
picture::Picture TestPictureRender::loaded(const QByteArray &name, const QByteArray &bytes)
{
    const std::string path = m_folder.write(name, bytes);
    const Result<picture::Picture> result = picture::load(path);
    // QVERIFY returns without a value, so it cannot be used in a function that returns a picture.
    // Failure is signalled by a warning and an empty picture, which the caller's own checks have
    // to catch.
    if (path.empty() || !result.ok()) {
        // error() is asked for only when there is no value; 0 is printed when loading went well
        // but the path is empty.
        qWarning("cannot load %s: error %d", name.constData(),
                 result.ok() ? 0 : int(result.error()));
        return {};
    }
    return result.value();
}

void TestPictureRender::cropAtNaturalSize_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QRect>("visible");

    // All rectangles lie within 61 x 47, so none is clipped: the bottom right one ends exactly at
    // 50 + 11 = 61 and 40 + 7 = 47.
    for (const char *format : {"png", "bmp", "jpg"}) {
        QTest::addRow("%s, whole", format) << QByteArray(format) << QRect(0, 0, 61, 47);
        QTest::addRow("%s, inside", format) << QByteArray(format) << QRect(13, 9, 30, 21);
        QTest::addRow("%s, bottom right", format) << QByteArray(format) << QRect(50, 40, 11, 7);
        QTest::addRow("%s, one pixel", format) << QByteArray(format) << QRect(17, 23, 1, 1);
    }
}

void TestPictureRender::cropAtNaturalSize()
{
    QFETCH(QByteArray, format);
    QFETCH(QRect, visible);

    // Neither 61 nor 47 is a multiple of 8, so a JPEG of this size ends in partial blocks at the
    // right and bottom edges.
    const QByteArray bytes = fixtures::encoded(fixtures::noise({61, 47}), format, 100);
    // JPEG is lossy: the reference is the whole file decoded.
    const QImage source = QImage::fromData(bytes);
    const picture::Picture picture = loaded("noise." + format, bytes);
    QCOMPARE(picture.naturalSize(), QSize(61, 47));

    // The view equals the natural size, so one view pixel is one source pixel and the crop must
    // match exactly, even for JPEG, whose loss is already in the reference.
    const picture::Rendering rendering = picture.render({61, 47}, visible);
    QCOMPARE(rendering.target, QRectF(visible));
    QCOMPARE(opaque(rendering.image), opaque(source.copy(visible)));
}

void TestPictureRender::enlargementGivesSourcePixels_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");

    QTest::newRow("200 %, on whole pixels") << QSize(20, 20) << QRect(4, 6, 8, 4);
    // At 200 % a source pixel covers two view pixels. Columns 3 to 6 therefore take the second
    // half of source pixel 1, all of pixel 2 and the first half of pixel 3; the rows do likewise.
    QTest::newRow("200 %, a block cut") << QSize(20, 20) << QRect(3, 3, 4, 4);
    QTest::newRow("400 %, whole view") << QSize(40, 40) << QRect(0, 0, 40, 40);
    QTest::newRow("300 % by 200 %") << QSize(30, 20) << QRect(6, 4, 9, 6);
    QTest::newRow("visible beyond the view") << QSize(20, 20) << QRect(16, 16, 10, 10);
}

// Whole factors enlarge by exact pixel blocks, at the view's own resolution: the painter
// stretches nothing.
void TestPictureRender::enlargementGivesSourcePixels()
{
    QFETCH(QSize, view);
    QFETCH(QRect, visible);

    const QImage pixels = fixtures::noise({10, 10});
    const picture::Picture picture = loaded("noise-enlarged.png", fixtures::encoded(pixels, "png"));
    const picture::Rendering rendering = picture.render(view, visible);
    // A rectangle reaching past the view is expected to be clipped to it: 10 x 10 at 16,16 in a 20
    // x 20 view leaves 4 x 4.
    const QRect shown = visible.intersected(QRect(QPoint(0, 0), view));
    QCOMPARE(rendering.target, QRectF(shown));
    // Fast transformation takes the nearest pixel, which at a whole factor repeats each source
    // pixel as a block. Scaling to the full view before cutting keeps the blocks aligned to the
    // view's origin and not to the visible part.
    QCOMPARE(opaque(rendering.image),
             pixels.scaled(view, Qt::IgnoreAspectRatio, Qt::FastTransformation).copy(shown));
}

void TestPictureRender::enlargementIsOneRuleForEveryFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("view");
    for (const char *format : {"png", "ico"}) {
        // addRow() formats its name as printf does, so a percent sign is doubled here; newRow()
        // takes its text as it is.
        QTest::addRow("%s, 200 %%", format) << QByteArray(format) << QSize(20, 16);
        QTest::addRow("%s, 250 %%", format) << QByteArray(format) << QSize(25, 20);
        // The picture is 10 x 8, and 3.7 times 8 is 29.6, rounded to 30. The two axes thus have
        // slightly different factors, 3.7 and 3.75, neither of them whole.
        QTest::addRow("%s, 370 %%", format) << QByteArray(format) << QSize(37, 30);
    }
}

// The same pixels enlarged look the same whatever format holds them: an icon or a PNG as a BMP
// does through the raster engine.
void TestPictureRender::enlargementIsOneRuleForEveryFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, view);

    const QImage pixels = fixtures::noise({10, 8});
    const picture::Picture engine = loaded("same.bmp", fixtures::encoded(pixels, "bmp"));
    const picture::Picture other = loaded("same." + format, fixtures::encoded(pixels, format));
    const QRect all(QPoint(0, 0), view);
    const picture::Rendering expected = engine.render(view, all);
    const picture::Rendering rendering = other.render(view, all);
    // What the view paints: the rendering stretched over its target, unsmoothed.
    auto painted = [&](const picture::Rendering &r) {
        QImage field(view, QImage::Format_RGB32);
        // Gives the field defined content, so that a part which a target leaves uncovered compares
        // as black and not as leftover memory.
        field.fill(Qt::black);
        QPainter painter(&field);
        painter.drawImage(r.target, r.image, QRectF(r.image.rect()));
        return field;
    };
    const QImage want = painted(expected);
    const QImage got = painted(rendering);
    // One level per channel is allowed for rounding; a block edge in another place would show as a
    // pixel of its neighbour's colour.
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            QVERIFY2(isNear(got.pixel(x, y), want.pixelColor(x, y), 1),
                     qPrintable(QString("at %1,%2").arg(x).arg(y)));
}

void TestPictureRender::reductionAveragesArea_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QRectF>("target");

    // The picture is a 64 x 64 checkerboard.
    for (const char *format : {"png", "bmp", "jpg"}) {
        const QByteArray f(format);
        // The "decoded" column is the expected image size. In all rows it equals the visible
        // part's size, so nothing is left for the painter to scale.
        QTest::addRow("%s, a quarter", format) << f << QSize(16, 16) << QRect(0, 0, 16, 16)
                                               << QSize(16, 16) << QRectF(0, 0, 16, 16);
        QTest::addRow("%s, a quarter, in part", format)
                << f << QSize(16, 16) << QRect(4, 6, 8, 5) << QSize(8, 5) << QRectF(4, 6, 8, 5);
        // 64 / 21 is about 3.05, so the area behind an output pixel does not begin and end on
        // whole source pixels.
        QTest::addRow("%s, a third", format) << f << QSize(21, 21) << QRect(0, 0, 21, 21)
                                             << QSize(21, 21) << QRectF(0, 0, 21, 21);
        QTest::addRow("%s, a quarter in width only", format)
                << f << QSize(16, 64) << QRect(0, 0, 16, 64) << QSize(16, 64)
                << QRectF(0, 0, 16, 64);
        // Reduced across, enlarged 4 times down: every format comes at the view's resolution.
        QTest::addRow("%s, a quarter across, 400 %% down", format)
                << f << QSize(16, 256) << QRect(2, 10, 8, 100) << QSize(8, 100)
                << QRectF(2, 10, 8, 100);
    }
}

void TestPictureRender::reductionAveragesArea()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, view);
    QFETCH(QRect, visible);
    QFETCH(QSize, decoded);
    QFETCH(QRectF, target);

    const picture::Picture picture =
            loaded("checkerboard." + format,
                   fixtures::encoded(fixtures::checkerboard({64, 64}), format, 100));
    const picture::Rendering rendering = picture.render(view, visible);
    QCOMPARE(rendering.image.size(), decoded);
    QCOMPARE(rendering.target, target);
    // Averaging turns the board grey. Sampling keeps black and white; bilinear sampling too,
    // except at exactly a half or a quarter, where its samples fall between pixels: the third
    // tells it apart. A Lanczos filter's lobes meet the picture's edge unevenly: there it may
    // leave a little more (19 at a quarter).
    const QImage grey = rendering.image.convertToFormat(QImage::Format_Grayscale8);
    // Levels from 112 to 144 pass inside, 104 to 152 on the border. The border is that of the
    // rendered image, so in the rows that show only a part it gets the wider bound too.
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const int level = grey.pixelColor(x, y).red();
            const bool edge = x == 0 || y == 0 || x == grey.width() - 1 || y == grey.height() - 1;
            QVERIFY2(qAbs(level - 128) <= (edge ? 24 : 16),
                     qPrintable(QString("grey %1 at %2,%3").arg(level).arg(x).arg(y)));
        }
    }
}

void TestPictureRender::strongReductionIsOneRuleForEveryFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");
    // The picture is 203 x 151: the last boxes of a row and of a column are cut short.
    for (const char *format : {"bmp", "gif"}) {
        const QByteArray f(format);
        QTest::addRow("%s, a twentieth", format) << f << QSize(10, 7) << QRect(0, 0, 10, 7);
        QTest::addRow("%s, a twentieth, in part", format) << f << QSize(10, 7) << QRect(3, 2, 5, 4);
        QTest::addRow("%s, a tenth across, a sixth down", format)
                << f << QSize(20, 25) << QRect(0, 5, 20, 15);
        QTest::addRow("%s, a hundredth", format) << f << QSize(2, 1) << QRect(0, 0, 2, 1);
    }
}

// A reduction that first averages boxes gives the same pixels whether the decoder sums them (BMP,
// GIF) or the resampler does, as behind Qt's readers: the same boxes, the same rounding.
void TestPictureRender::strongReductionIsOneRuleForEveryFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, view);
    QFETCH(QRect, visible);

    const QSize size(203, 151);
    QList<QRgb> palette;
    // The multipliers are odd, so each channel takes every value from 0 to 255 once and no two
    // entries are alike. Entry 7, for example, is 259, 637 and 1211 modulo 256: 3, 125, 187.
    // Exactly 256 distinct colours fit a GIF's palette without loss.
    for (int i = 0; i < 256; ++i)
        palette << qRgb(i * 37 % 256, i * 91 % 256, i * 173 % 256);
    fixtures::GifSpec spec;
    spec.screen = size;
    spec.global = palette;
    spec.frame = QRect(QPoint(0, 0), size);
    spec.indexes.resize(qsizetype(size.width()) * size.height());
    // The palette is opaque, so premultiplied values equal the plain ones and the same pixels can
    // serve both the encoder and the resampler.
    QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // A repeatable scatter without a random generator: the unsigned product wraps at 32
            // bits and its top 8 bits are always a valid index. Positions 0, 1 and 2 give 0, 158
            // and 60, so neighbours differ widely and a box shifted by a pixel changes its
            // average.
            const auto index = int((quint32(y * size.width() + x) * 2654435761u) >> 24);
            spec.indexes[qsizetype(y) * size.width() + x] = char(index);
            pixels.setPixel(x, y, palette[index]);
        }
    }
    const picture::Picture picture =
            loaded("same." + format,
                   format == "gif" ? fixtures::gif(spec) : fixtures::encoded(pixels, format));
    const picture::Rendering rendering = picture.render(view, visible);

    // The reference takes the same three inputs as the render: the source size, the view size and
    // the visible part of the view.
    picture::raster::Resampler resampler({size.width(), size.height()},
                                         {view.width(), view.height()},
                                         {visible.x(), visible.y(), visible.width(),
                                          visible.height()});
    const picture::raster::Span columns = resampler.columns();
    // Only the source rows and columns behind the visible part are fed in, top to bottom, with the
    // end excluded. The pointer handed over is to the first needed column, not to the start of the
    // scan line.
    for (int y = resampler.rows().begin; y < resampler.rows().end; ++y)
        resampler.row(y,
                      reinterpret_cast<const std::uint32_t *>(pixels.constScanLine(y))
                              + columns.begin);
    // Taken only after the last needed row has gone in, since an output pixel sums several source
    // rows.
    const picture::raster::ZeroedPixels resampled = resampler.take();
    QImage expected(visible.size(), QImage::Format_ARGB32_Premultiplied);
    // One copy can fill the whole image because a 32-bit format has no padding between scan lines:
    // 10 pixels take 40 bytes, already a multiple of four.
    std::copy(resampled.begin(), resampled.end(),
              reinterpret_cast<std::uint32_t *>(expected.bits()));

    QCOMPARE(rendering.target, QRectF(visible));
    // Compared without tolerance, as the rounding itself is under test. The conversion only evens
    // out the format, since an opaque picture may come as RGB32.
    QCOMPARE(rendering.image.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

// libjpeg's reduced IDCTs fold what lies above their limit back into the picture, where the
// resampler cannot reach it: a zone plate decoded at half size and fitted to 42 % kept rings
// of 23 grey levels where a clean reduction leaves flat grey, and 12 with the blocks' finer
// coefficients left out; a small picture is decoded at twice that scale instead.
void TestPictureRender::jpegReductionLeavesNoGhostRings()
{
    const int n = 1024;
    const double scale = 0.42;
    QImage plate(n, n, QImage::Format_Grayscale8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            plate.scanLine(y)[x] = testing::zonePlateGrey(n, x, y);
    const picture::Picture picture =
            loaded("zoneplate.jpg", jpegbytes::encoded(plate, {.quality = 98}));
    // 1024 x 0.42 is 430.08, so the view is 430 pixels square. The measurement gets both the scale
    // and this rounded size.
    const int shown = int(std::lround(n * scale));
    const picture::Rendering rendering = picture.render({shown, shown}, {0, 0, shown, shown});
    QCOMPARE(rendering.image.size(), QSize(shown, shown));
    const QImage grey = rendering.image.convertToFormat(QImage::Format_Grayscale8);
    const auto measure = testing::measureZonePlate(n, scale, shown, shown, [&](int x, int y) {
        return int(grey.scanLine(y)[x]);
    });
    qInfo("alias residual %.1f, pass-band %.1f", measure.aliasResidual, measure.passBand);
    // The limit of 10 lies below the 23 and the 12 named above, so going back to either way of
    // decoding fails here. The pass-band figure is bounded from below instead.
    QVERIFY(measure.aliasResidual <= 10);
    QVERIFY(measure.passBand >= 85);
}

void TestPictureRender::exifOrientationRendersUpright_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QList<QColor>>("upright"); // top left, top right, bottom left, bottom right

    // Where the stored red, green / blue, yellow quadrants end up, after EXIF's definitions.
    const QColor r = Qt::red, g = Qt::green, b = Qt::blue, y = Qt::yellow;
    // Taking 6 as an example: a clockwise turn lays the stored left column, red over blue, along
    // the top as blue, red, and the right column, green over yellow, along the bottom as yellow,
    // green.
    const QList<QList<QColor>> turned = {
            {r, g, b, y}, // 1: as stored
            {g, r, y, b}, // 2: mirrored
            {y, b, g, r}, // 3: half a turn
            {b, y, r, g}, // 4: flipped
            {r, b, g, y}, // 5: transposed
            {b, r, y, g}, // 6: a quarter turn clockwise
            {y, g, b, r}, // 7: transversed
            {g, y, r, b}, // 8: a quarter turn anticlockwise
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // The three sizes take each orientation through reduction, natural size and enlargement.
        for (int percent : {50, 100, 200}) {
            QTest::addRow("orientation %d at %d %%", orientation, percent)
                    << orientation << percent << turned.at(orientation - 1);
        }
    }
}

void TestPictureRender::exifOrientationRendersUpright()
{
    QFETCH(int, orientation);
    QFETCH(int, percent);
    QFETCH(QList<QColor>, upright);

    // The sides differ so that swapped axes show in the natural size: orientations 5 to 8 must
    // report 32 x 64.
    const QSize stored(64, 32);
    const QByteArray jpeg = fixtures::encoded(quadrants(stored), "jpg", 95);
    const picture::Picture picture =
            loaded("exif-orientation.jpg", fixtures::withExifOrientation(jpeg, orientation));
    const QSize natural = orientation >= 5 ? stored.transposed() : stored;
    QCOMPARE(picture.naturalSize(), natural);

    // Evaluated from left to right, so the size is multiplied before it is divided; percent / 100
    // on its own would be 0 for 50.
    const QSize view = natural * percent / 100;
    const QRect whole(QPoint(0, 0), view);
    QCOMPARE(picture.render(view, whole).image.size(), view);

    // The middle of each quarter of the view, drawn alone.
    const QSize quarter = view / 2;
    const QList<QPoint> corners = {QPoint(0, 0), QPoint(quarter.width(), 0),
                                   QPoint(0, quarter.height()),
                                   QPoint(quarter.width(), quarter.height())};
    for (qsizetype i = 0; i < corners.size(); ++i) {
        // Keeps a quarter's width and height away from the colour borders, where JPEG blurs. For
        // the last corner of a 64 x 32 view the quarter is 32 x 16, and the visible part is 16 x 8
        // at 40,20.
        const QRect visible(corners.at(i) + QPoint(quarter.width() / 4, quarter.height() / 4),
                            quarter / 2);
        const picture::Rendering rendering = picture.render(view, visible);
        QVERIFY(!rendering.image.isNull());
        // The target may be larger than what was asked for, but must cover it.
        QVERIFY(rendering.target.contains(QRectF(visible)));
        const QRgb middle =
                rendering.image.pixel(rendering.image.width() / 2, rendering.image.height() / 2);
        QVERIFY2(isNear(middle, upright.at(i), 48),
                 qPrintable(QString("quarter %1 is %2").arg(i).arg(QColor(middle).name())));
    }
}

void TestPictureRender::eachFormatsPicture_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QImage::Format>("format");

    QTest::newRow("opaque JPEG") << QByteArray("opaque.jpg")
                                 << fixtures::encoded(filled({8, 8}, Qt::blue), "jpg")
                                 << QPoint(4, 4) << QColor(Qt::blue) << QImage::Format_RGB32;
    QTest::newRow("grey JPEG") << QByteArray("grey.jpg")
                               << fixtures::encoded(filled({8, 8}, Qt::gray,
                                                           QImage::Format_Grayscale8),
                                                    "jpg")
                               << QPoint(4, 4) << QColor(Qt::gray) << QImage::Format_RGB32;
    // The expected 128 is the premultiplied red, 255 x 128 / 255: pixel() returns a premultiplied
    // image's values as they are stored.
    QTest::newRow("translucent PNG")
            << QByteArray("translucent.png")
            << fixtures::encoded(filled({8, 8}, QColor(255, 0, 0, 128), QImage::Format_ARGB32),
                                 "png")
            << QPoint(4, 4) << QColor(128, 0, 0) << QImage::Format_ARGB32_Premultiplied;
    // The point 40,40 exists only in the 48 x 48 entry, and its green tells it from the first and
    // the last one.
    QTest::newRow("icon's largest entry, not its first")
            << QByteArray("largest-entry-in-the-middle.ico")
            << fixtures::iconFile({filled({16, 16}, Qt::red, QImage::Format_ARGB32),
                                   filled({48, 48}, Qt::green, QImage::Format_ARGB32),
                                   filled({32, 32}, Qt::blue, QImage::Format_ARGB32)})
            << QPoint(40, 40) << QColor(Qt::green) << QImage::Format_ARGB32_Premultiplied;
    // Rows read in the usual bottom-up order would put blue, not red, at 1,1.
    QTest::newRow("top-down BMP") << QByteArray("top-down-negative-height.bmp")
                                  << fixtures::topDownBmp(quadrants({8, 8})) << QPoint(1, 1)
                                  << QColor(Qt::red) << QImage::Format_RGB32;
    // The first frame covers columns 4 to 11 and rows 2 to 7, so 8,5 lies in it. The second frame
    // would paint the same point blue.
    QTest::newRow("GIF's first frame")
            << QByteArray("first-frame-smaller-than-screen.gif")
            << fixtures::animatedGif({20, 12},
                                     {{QRect(4, 2, 8, 6), Qt::red},
                                      {QRect(0, 0, 20, 12), Qt::blue}})
            << QPoint(8, 5) << QColor(Qt::red) << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("GIF's screen around its first frame: transparent")
            << QByteArray("first-frame-smaller-than-screen.gif")
            << fixtures::animatedGif({20, 12},
                                     {{QRect(4, 2, 8, 6), Qt::red},
                                      {QRect(0, 0, 20, 12), Qt::blue}})
            << QPoint(1, 1) << QColor(0, 0, 0, 0) << QImage::Format_ARGB32_Premultiplied;
}

void TestPictureRender::eachFormatsPicture()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, at);
    QFETCH(QColor, color);
    QFETCH(QImage::Format, format);

    const picture::Picture picture = loaded(name, bytes);
    const QSize natural = picture.naturalSize();
    // Rendered at natural size, so that the row's point addresses the same pixel in the source and
    // in the image.
    const picture::Rendering rendering = picture.render(natural, QRect(QPoint(0, 0), natural));
    QCOMPARE(rendering.image.size(), natural);
    // Opaque sources are expected without an alpha channel, the others as premultiplied ARGB.
    QCOMPARE(rendering.image.format(), format);
    QVERIFY2(isNear(rendering.image.pixel(at), color, 8),
             qPrintable(QColor(rendering.image.pixel(at)).name(QColor::HexArgb)));
}

void TestPictureRender::embeddedProfilesAreConverted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("shown");
    QTest::addColumn<int>("tolerance");

    const QImage red = filled({16, 16}, QColor(218, 0, 0));
    QFile adobe("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    // The profile comes from the system. If it cannot be opened, the check returns here, before a
    // row has been added.
    QVERIFY(adobe.open(QIODevice::ReadOnly));
    const QByteArray adobeRgb = adobe.readAll();
    using jpegbytes::Options;
    QTest::newRow("untagged: as stored")
            << jpegbytes::encoded(red, Options{.quality = 100}) << QColor(218, 0, 0) << 4;
    // Adobe RGB's red lies beyond sRGB's: its 218 is about sRGB's full red (eog: 254, 0, 0).
    QTest::newRow("Adobe RGB") << jpegbytes::encoded(red,
                                                     Options{.quality = 100,
                                                             .iccProfile = adobeRgb})
                               << QColor(255, 0, 0) << 6;
    // Adobe's inverted CMYK without a profile: through the default press profile, red stays
    // red, if a duller one.
    QTest::newRow("CMYK without a profile")
            << jpegbytes::encoded(filled({16, 16}, Qt::red), Options{.cmyk = true, .quality = 100})
            << QColor(230, 30, 40) << 40;
}

void TestPictureRender::embeddedProfilesAreConverted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, shown);
    QFETCH(int, tolerance);

    const picture::Picture picture = loaded("tagged.jpg", bytes);
    const picture::Rendering rendering = picture.render({16, 16}, QRect(0, 0, 16, 16));
    QVERIFY(!rendering.image.isNull());
    const QRgb middle = rendering.image.pixel(8, 8);
    QVERIFY2(isNear(middle, shown, tolerance), qPrintable(QColor(middle).name()));
}

// A render superseded before it began ends at its first row, whatever the picture's size.
void TestPictureRender::stoppedRenderEndsCancelled()
{
    const picture::Picture picture =
            loaded("superseded.jpg", fixtures::encoded(fixtures::noise({1600, 1200}), "jpg"));
    std::stop_source superseded;
    // Requested before render() is called, so the outcome depends on neither a second thread nor
    // timing. The last, empty field of the request below is the preview callback.
    superseded.request_stop();
    const QSize view(1600, 1200);
    const picture::Rendering rendering = picture.render(
            picture::RenderRequest{view, QRect(QPoint(0, 0), view), superseded.get_token(), {}});
    QCOMPARE(rendering.outcome, picture::RenderOutcome::Cancelled);
    QVERIFY(rendering.image.isNull());
}

void TestPictureRender::nothingToDraw_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");

    // The view's columns are 0 to 19, so a rectangle starting at 20 only touches its edge and
    // shares no pixel with it.
    QTest::newRow("visible outside the view") << QSize(20, 20) << QRect(20, 0, 5, 5);
    QTest::newRow("nothing visible") << QSize(20, 20) << QRect(3, 3, 0, 0);
    QTest::newRow("empty view") << QSize(0, 0) << QRect(0, 0, 5, 5);
}

void TestPictureRender::nothingToDraw()
{
    QFETCH(QSize, view);
    QFETCH(QRect, visible);

    const picture::Picture picture =
            loaded("small.png", fixtures::encoded(filled({10, 10}, Qt::red), "png"));
    // loaded() returns an empty picture on failure. Ruling that out first ties the null image to
    // the request and not to a file that did not load.
    QVERIFY(!picture.isEmpty());
    QVERIFY(picture.render(view, visible).image.isNull());
}

void TestPictureRender::replacedFileRendersOldContent_data()
{
    QTest::addColumn<bool>("deleted");

    QTest::newRow("replaced") << false;
    QTest::newRow("deleted") << true;
}

void TestPictureRender::replacedFileRendersOldContent()
{
    QFETCH(bool, deleted);

    // Loaded before the file is touched: the picture has to keep hold of the content it was opened
    // with, not look the path up again.
    const picture::Picture picture =
            loaded("replaced.jpg", fixtures::encoded(filled({16, 16}, Qt::red), "jpg"));
    const std::string path = m_folder.path("replaced.jpg");
    if (deleted) {
        QCOMPARE(::unlink(path.c_str()), 0);
    } else {
        const std::string other =
                m_folder.write("other.png", fixtures::encoded(filled({16, 16}, Qt::blue), "png"));
        // Renaming over the path gives the name to another file, and unlinking only removes the
        // name. Neither alters the old file's bytes, which last while something still holds the
        // file open or mapped; writing into the file in place would change them.
        QCOMPARE(std::rename(other.c_str(), path.c_str()), 0);
    }

    const picture::Rendering rendering = picture.render({16, 16}, QRect(0, 0, 16, 16));
    QCOMPARE(rendering.image.size(), QSize(16, 16));
    // Red is the old content and blue the new, so the colour tells which file was read.
    QVERIFY(isNear(rendering.image.pixel(8, 8), Qt::red, 8));
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it, as below.
QTEST_MAIN(TestPictureRender)
#include "tst_picture_render.moc"
