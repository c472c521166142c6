#include "ChildProbe.h"
#include "Fixtures.h"
#include "JpegBytes.h"
#include "RasterFixtures.h"

#include "picture/Loader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using fixtures::Folder;

namespace {

// Red grows to the right, green downwards: smooth enough for JPEG, and every region tells
// where in the picture it lies.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar *pixel = image.scanLine(y);
        const auto green = uchar(qint64(y) * 250 / size.height());
        for (int x = 0; x < size.width(); ++x, pixel += 3) {
            pixel[0] = uchar(qint64(x) * 250 / size.width());
            pixel[1] = green;
            pixel[2] = 0;
        }
    }
    return image;
}

QColor gradientAt(QPointF relative)
{
    return QColor(int(250 * relative.x()), int(250 * relative.y()), 0);
}

bool isNear(QRgb actual, const QColor &expected, int tolerance)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance
            && qAbs(qGreen(actual) - expected.green()) <= tolerance
            && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

// The display field's share of a view: a window of `field` around the view's middle.
QRect middleOf(QSize view, QSize field)
{
    const QSize shown = field.boundedTo(view);
    return QRect(QPoint((view.width() - shown.width()) / 2, (view.height() - shown.height()) / 2),
                 shown);
}

} // namespace

class TestPictureLarge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hugeViewDecodesOnlyTheVisiblePart();
    void hundredMegapixelJpegAtEveryZoom_data();
    void hundredMegapixelJpegAtEveryZoom();
    void largestJpegAtEveryZoom_data();
    void largestJpegAtEveryZoom();
    void largestJpegMemoryFollowsTheField();
    void hostilePicturesEndQuickly_data();
    void hostilePicturesEndQuickly();
    void snapshotFollowsTheMemoryThereIs();

private:
    Folder m_folder;
    std::string m_hundredMegapixels;
    std::string m_largest;
};

void TestPictureLarge::initTestCase()
{
    // Odd sides: no zoom step divides them, so Qt's JPEG reader cannot clip before scaling and
    // takes the costliest way, a whole reduced decode.
    m_hundredMegapixels = m_folder.write("hundred-megapixels-odd-sides.jpg",
                                         fixtures::encoded(gradient({12001, 8399}), "jpg", 70));
    QVERIFY(!m_hundredMegapixels.empty());
    // The largest side libjpeg takes (its JPEG_MAX_DIMENSION; the format's own limit is 65535),
    // flat grey: 4.3 gigapixels in 25 MB.
    m_largest = m_folder.write("largest.jpg", jpegbytes::flatGreyBaseline(65500, 65500));
    QVERIFY(!m_largest.empty());
}

void TestPictureLarge::hugeViewDecodesOnlyTheVisiblePart()
{
    const QSize natural(6000, 4000);
    const std::string path =
            m_folder.write("six-thousand-wide.jpg", fixtures::encoded(gradient(natural), "jpg"));
    const Result<picture::Picture> result = picture::load(path);
    QVERIFY(result.ok());

    const QRect visible(10000, 7000, 1920, 880);
    const picture::Rendering rendering = result.value().render(natural * 4, visible);
    // Enlarged to the view's own pixels, but only the visible part.
    QCOMPARE(rendering.image.size(), visible.size());
    QCOMPARE(rendering.target, QRectF(visible));
    QVERIFY(isNear(rendering.image.pixel(0, 0), gradientAt({2500.0 / 6000, 1750.0 / 4000}), 6));
}

void TestPictureLarge::hundredMegapixelJpegAtEveryZoom_data()
{
    QTest::addColumn<QSize>("view");

    const QSizeF natural(12001, 8399);
    QTest::newRow("fitted to 1920 x 880")
            << natural.scaled(1920, 880, Qt::KeepAspectRatio).toSize();
    QTest::newRow("fitted to an 8K screen")
            << natural.scaled(7680, 4320, Qt::KeepAspectRatio).toSize();
    for (int percent : {25, 50, 100, 200, 400})
        QTest::addRow("%d %%", percent) << (natural * percent / 100).toSize();
}

void TestPictureLarge::hundredMegapixelJpegAtEveryZoom()
{
    QFETCH(QSize, view);

    const Result<picture::Picture> result = picture::load(m_hundredMegapixels);
    QVERIFY(result.ok());
    const QSize natural = result.value().naturalSize();
    QCOMPARE(natural, QSize(12001, 8399));

    const QRect visible = middleOf(view, {1920, 880});
    const picture::Rendering rendering = result.value().render(view, visible);
    QVERIFY(!rendering.image.isNull());
    QVERIFY(rendering.target.contains(QRectF(visible)));
    // Never larger than the view's share needs (give or take the pixel that rounding outward
    // adds).
    const QSize limit = visible.size();
    QVERIFY(rendering.image.width() <= limit.width() + 1);
    QVERIFY(rendering.image.height() <= limit.height() + 1);

    const QPointF middle = rendering.target.center();
    const QPointF relative(middle.x() / view.width(), middle.y() / view.height());
    const QRgb shown =
            rendering.image.pixel(rendering.image.width() / 2, rendering.image.height() / 2);
    QVERIFY2(isNear(shown, gradientAt(relative), 6), qPrintable(QColor(shown).name()));
}

void TestPictureLarge::hostilePicturesEndQuickly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("natural");

    // 1.7 MB: as much data as LZW could expand to 65535 x 65535 pixels. The data end long
    // before the frame does: no picture, whatever little of it the screen shows.
    QTest::newRow("65535 x 65535 frame on a 1 x 1 screen")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 1'700'000, false) << QSize();
    QTest::newRow("the same, interlaced")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 1'700'000, true) << QSize();
    QTest::newRow("2 x 2 frame on a 65535 x 65535 screen")
            << fixtures::animatedGif({65535, 65535}, {{QRect(0, 0, 2, 2), Qt::red}})
            << QSize(65535, 65535);
    // Every row holds a pixel of the frame, the rest of it transparent.
    QTest::newRow("1 x 65535 frame on a 65535 x 65535 screen")
            << fixtures::animatedGif({65535, 65535}, {{QRect(30000, 0, 1, 65535), Qt::red}})
            << QSize(65535, 65535);
    // A gigapixel whose every row the run-length data end at once: 32 kB.
    fixtures::BmpSpec rows;
    rows.size = QSize(65535, 16384);
    rows.bits = 8;
    rows.compression = 1;
    rows.palette = {qRgb(255, 0, 0)};
    for (int y = 0; y < 16384; ++y)
        rows.pixels.append(y == 0 ? QByteArray("\x01\x00\x00\x00", 4) : QByteArray(2, '\0'));
    QTest::newRow("BMP of 65535 x 16384 whose rows end at once")
            << fixtures::bmp(rows) << QSize(65535, 16384);
}

// Each ends within a load's bound of 2 s, loaded, fitted and at 400 % (or refused, for no size).
void TestPictureLarge::hostilePicturesEndQuickly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, natural);

    QElapsedTimer timer;
    timer.start();
    const Result<picture::Picture> result = picture::load(
            m_folder.write(bytes.startsWith("GIF") ? "hostile.gif" : "hostile.bmp", bytes));
    QCOMPARE(result.ok(), !natural.isEmpty());
    if (!result.ok()) {
        QCOMPARE(result.error(), ErrorNumber::InvalidPicture);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
        return;
    }
    QCOMPARE(result.value().naturalSize(), natural);
    const QSize fit = natural.scaled(1920, 880, Qt::KeepAspectRatio).expandedTo({1, 1});
    QVERIFY(!result.value().render(fit, QRect(QPoint(0, 0), fit)).image.isNull());
    const QSize zoomed = natural * 4;
    const QRect field = QRect(0, 0, 1920, 880) & QRect(QPoint(0, 0), zoomed);
    QVERIFY(!result.value().render(zoomed, field).image.isNull());
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
}

void TestPictureLarge::largestJpegAtEveryZoom_data()
{
    QTest::addColumn<QSize>("view");

    QTest::newRow("fitted to 1920 x 880") << QSize(880, 880);
    for (int percent : {25, 50, 100, 200, 400})
        QTest::addRow("%d %%", percent) << QSize(65500, 65500) * percent / 100;
}

void TestPictureLarge::largestJpegAtEveryZoom()
{
    QFETCH(QSize, view);

    const Result<picture::Picture> result = picture::load(m_largest);
    QVERIFY(result.ok());
    QCOMPARE(result.value().naturalSize(), QSize(65500, 65500));
    // The top left, where the window starts, and a field in the middle.
    for (const QRect visible : {QRect(QPoint(0, 0), QSize(1920, 880)) & QRect(QPoint(0, 0), view),
                                middleOf(view, {1920, 880})}) {
        const picture::Rendering rendering = result.value().render(view, visible);
        QCOMPARE(rendering.outcome, picture::RenderOutcome::Drawn);
        QCOMPARE(rendering.image.size(), visible.size());
        QVERIFY(isNear(rendering.image.pixel(rendering.image.width() / 2,
                                             rendering.image.height() / 2),
                       QColor(128, 128, 128), 2));
    }
}

// In a child of its own: the load and two renders (fitted, and the top left at 400 %) grow the
// process by the snapshot and a field's worth, not by the picture's 17 GB.
void TestPictureLarge::largestJpegMemoryFollowsTheField()
{
    const probe::Report report = probe::loadAndRender(m_largest, 60);
    QCOMPARE(report.outcome, probe::Outcome::Shown);
    const qint64 snapshotKiB = QFileInfo(QString::fromStdString(m_largest)).size() / 1024;
    QVERIFY2(report.peakGrowthKiB - snapshotKiB < 64 * 1024,
             qPrintable(QString("%1 MiB over the snapshot")
                                .arg((report.peakGrowthKiB - snapshotKiB) / 1024)));
}

// A 24-bit BMP of 13 500 x 13 500 pixels, 547 MB of rows written one at a time: more than 512 MiB
// and far less than the memory here, where a snapshot's bound follows the memory there is.
void TestPictureLarge::snapshotFollowsTheMemoryThereIs()
{
    constexpr int Side = 13500;
    const std::string path = m_folder.path("large-24-bit.bmp");
    {
        QFile out(QString::fromStdString(path));
        QVERIFY(out.open(QIODevice::WriteOnly));
        const auto stride = quint32(Side * 3);
        QByteArray head("BM");
        const auto put = [&](quint32 value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                head.append(char(value >> (8 * i)));
        };
        put(54 + stride * Side, 4);
        put(0, 4);
        put(54, 4);
        put(40, 4);
        put(Side, 4);
        put(Side, 4);
        put(1, 2);
        put(24, 2);
        put(0, 4);
        put(stride * Side, 4);
        put(2835, 4);
        put(2835, 4);
        put(0, 4);
        put(0, 4);
        QVERIFY(out.write(head) == head.size());
        QByteArray row(qsizetype(stride), '\x80');
        for (int y = 0; y < Side; ++y)
            QVERIFY(out.write(row) == row.size());
    }
    const probe::Report shown = probe::loadAndRender(path, 60);
    QCOMPARE(shown.outcome, probe::Outcome::Shown);
    // Under a 1 GiB address space the file does not fit beside the rest: error 7, not a signal.
    const probe::Report refused = probe::loadAndRender(path, 60, qint64(1) << 30);
    QCOMPARE(refused.outcome, probe::Outcome::NoPicture);
    QCOMPARE(refused.errorNumber, 7);
}

QTEST_MAIN(TestPictureLarge)
#include "tst_picture_large.moc"
