// Previews on the way to a long render: a progressive JPEG's first scans are shown coarsely in
// the final place and size before its final rendering, which is the same as without a preview;
// a quick render is painted once.

#include "Fixtures.h"
#include "JpegBytes.h"

#include "picture/Loader.h"

#include <QPainter>
#include <QTest>

#include <vector>

namespace {

// Detail everywhere, so that the first scans' coarse rendering differs from the final one.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, size.width(), size.height());
    light.setColorAt(0, QColor(30, 90, 160));
    light.setColorAt(1, QColor(230, 180, 60));
    painter.fillRect(image.rect(), light);
    painter.end();
    const QImage grain = fixtures::noise({64, 64});
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const auto *from = reinterpret_cast<const QRgb *>(grain.constScanLine(y % 64));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb g = from[x % 64];
            row[x] = qRgb((qRed(row[x]) + qRed(g)) / 2, (qGreen(row[x]) + qGreen(g)) / 2,
                          (qBlue(row[x]) + qBlue(g)) / 2);
        }
    }
    return image;
}

} // namespace

class TestPicturePreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void previewOnlyForLongRenders_data();
    void previewOnlyForLongRenders();
    void hostileScansFailOnTheWayToAPreview_data();
    void hostileScansFailOnTheWayToAPreview();

private:
    fixtures::Folder m_folder;
    std::string m_largeProgressive;
    std::string m_largeBaseline;
    std::string m_smallProgressive;
};

void TestPicturePreview::initTestCase()
{
    QVERIFY(m_folder.isValid());
    const QImage large = photo({6000, 4000});
    m_largeProgressive = m_folder.write("large-progressive.jpg",
                                        jpegbytes::encoded(large, {.progressive = true}));
    m_largeBaseline = m_folder.write("large-baseline.jpg", jpegbytes::encoded(large));
    m_smallProgressive =
            m_folder.write("small-progressive.jpg",
                           jpegbytes::encoded(photo({800, 600}), {.progressive = true}));
}

void TestPicturePreview::previewOnlyForLongRenders_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");
    QTest::addColumn<bool>("previewed");

    const QSize fit(1320, 880);
    QTest::newRow("24 MP progressive, fitted") << 0 << fit << QRect({0, 0}, fit) << true;
    QTest::newRow("24 MP progressive, 100 %, in the middle")
            << 0 << QSize(6000, 4000) << QRect(2000, 1500, 1920, 880) << true;
    QTest::newRow("24 MP progressive, 400 %, at the bottom right")
            << 0 << QSize(24000, 16000) << QRect(22080, 15120, 1920, 880) << true;
    QTest::newRow("24 MP baseline, fitted: quick") << 1 << fit << QRect({0, 0}, fit) << false;
    QTest::newRow("small progressive: quick")
            << 2 << QSize(800, 600) << QRect(0, 0, 800, 600) << false;
}

void TestPicturePreview::previewOnlyForLongRenders()
{
    QFETCH(int, which);
    QFETCH(QSize, view);
    QFETCH(QRect, visible);
    QFETCH(bool, previewed);

    const std::string path = std::vector{m_largeProgressive, m_largeBaseline,
                                         m_smallProgressive}[std::size_t(which)];
    const Result<picture::Picture> loaded = picture::load(path);
    QVERIFY(loaded.ok());
    const picture::Picture &shown = loaded.value();

    std::vector<picture::Rendering> previews;
    bool previewAfterFinal = false;
    bool finished = false;
    const picture::Rendering final =
            shown.render({view, visible, {}, [&](const picture::Rendering &preview) {
                              previews.push_back(preview);
                              previewAfterFinal = previewAfterFinal || finished;
                          }});
    finished = true;
    QCOMPARE(final.outcome, picture::RenderOutcome::Drawn);
    QVERIFY(!previewAfterFinal);
    QCOMPARE(previews.empty(), !previewed);

    for (const picture::Rendering &preview : previews) {
        // In the final place and size: nothing jumps when the final one replaces it.
        QCOMPARE(preview.outcome, picture::RenderOutcome::Drawn);
        QCOMPARE(preview.target, final.target);
        QCOMPARE(preview.image.size(), final.image.size());
        QVERIFY(preview.image != final.image); // coarse: from the first scans only
    }
    // What the preview came on the way to is what a render without one gives.
    const picture::Rendering plain = shown.render(view, visible);
    QCOMPARE(plain.target, final.target);
    QVERIFY(plain.image == final.image);
}

void TestPicturePreview::hostileScansFailOnTheWayToAPreview_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QImage small = fixtures::noise({32, 32});
    const QByteArray arithmetic =
            jpegbytes::encoded(small, {.progressive = true, .arithmetic = true});
    const QByteArray huffman = jpegbytes::encoded(small, {.progressive = true});
    // Each scan walks every block of a 160 MP frame, with next to no data of its own.
    QTest::newRow("1000 arithmetic-coded scans")
            << jpegbytes::withFrameSize(jpegbytes::withRepeatedScan(arithmetic, 5, 1000), 12640,
                                        12640);
    QTest::newRow("200 Huffman refinement scans")
            << jpegbytes::withFrameSize(jpegbytes::withRepeatedScan(huffman, 6, 200), 12640, 12640);
}

// Read in scan by scan for its preview, a hostile file is held to the same bound on its scans'
// work as without one: its render fails.
void TestPicturePreview::hostileScansFailOnTheWayToAPreview()
{
    QFETCH(QByteArray, bytes);

    const Result<picture::Picture> loaded = picture::load(m_folder.write("hostile.jpg", bytes));
    QVERIFY(loaded.ok());
    const QSize view(1320, 1320);
    int previews = 0;
    const picture::Rendering rendering = loaded.value().render(
            {view, QRect({0, 0}, view), {}, [&](const picture::Rendering &) { ++previews; }});
    QCOMPARE(rendering.outcome, picture::RenderOutcome::Undecodable);
    QVERIFY(previews <= 1);
}

QTEST_GUILESS_MAIN(TestPicturePreview)
#include "tst_picture_preview.moc"
