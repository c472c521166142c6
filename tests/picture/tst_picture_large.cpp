#include "Fixtures.h"
#include "RasterFixtures.h"

#include "picture/Picture.h"

#include <QElapsedTimer>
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
    void hostileGifEndsQuickly_data();
    void hostileGifEndsQuickly();

private:
    Folder m_folder;
    std::string m_hundredMegapixels;
};

void TestPictureLarge::initTestCase()
{
    // Odd sides: no zoom step divides them, so Qt's JPEG reader cannot clip before scaling and
    // takes the costliest way, a whole reduced decode.
    m_hundredMegapixels = m_folder.write("hundred-megapixels-odd-sides.jpg",
                                         fixtures::encoded(gradient({12001, 8399}), "jpg", 70));
    QVERIFY(!m_hundredMegapixels.empty());
}

void TestPictureLarge::hugeViewDecodesOnlyTheVisiblePart()
{
    const QSize natural(6000, 4000);
    const std::string path =
            m_folder.write("six-thousand-wide.jpg", fixtures::encoded(gradient(natural), "jpg"));
    const picture::LoadResult result = picture::load(path);
    QCOMPARE(result.errorNumber, 0);

    const QRect visible(10000, 7000, 1920, 880);
    const picture::Rendering rendering = result.picture.render(natural * 4, visible);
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

    const picture::LoadResult result = picture::load(m_hundredMegapixels);
    QCOMPARE(result.errorNumber, 0);
    const QSize natural = result.picture.naturalSize();
    QCOMPARE(natural, QSize(12001, 8399));

    const QRect visible = middleOf(view, {1920, 880});
    const picture::Rendering rendering = result.picture.render(view, visible);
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

void TestPictureLarge::hostileGifEndsQuickly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("natural");

    // 1.7 MB: as much data as LZW could expand to 65535 x 65535 pixels.
    QTest::newRow("65535 x 65535 frame on a 1 x 1 screen")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 1'700'000, false) << QSize(1, 1);
    QTest::newRow("the same, interlaced")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 1'700'000, true) << QSize(1, 1);
    QTest::newRow("2 x 2 frame on a 65535 x 65535 screen")
            << fixtures::animatedGif({65535, 65535}, {{QRect(0, 0, 2, 2), Qt::red}})
            << QSize(65535, 65535);
}

// Each ends within a load's bound of 2 s, loaded, fitted and at 400 %.
void TestPictureLarge::hostileGifEndsQuickly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, natural);

    QElapsedTimer timer;
    timer.start();
    const picture::LoadResult result = picture::load(m_folder.write("hostile.gif", bytes));
    QCOMPARE(result.errorNumber, 0);
    QCOMPARE(result.picture.naturalSize(), natural);
    const QSize fit = natural.scaled(1920, 880, Qt::KeepAspectRatio).expandedTo({1, 1});
    QVERIFY(!result.picture.render(fit, QRect(QPoint(0, 0), fit)).image.isNull());
    const QSize zoomed = natural * 4;
    const QRect field = QRect(0, 0, 1920, 880) & QRect(QPoint(0, 0), zoomed);
    QVERIFY(!result.picture.render(zoomed, field).image.isNull());
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
}

QTEST_MAIN(TestPictureLarge)
#include "tst_picture_large.moc"
