// JPEGs made to cost far more than their size: each ends quickly, within bounded memory, also
// under a 2 GiB address space, either shown or as no picture, never as a crash or a hang.

#include "ChildProbe.h"
#include "Fixtures.h"
#include "IccBytes.h"
#include "JpegBytes.h"
#include "RasterFixtures.h"

#include "picture/raster/ColourTransform.h"

#include <QTest>
#include <QtEndian>

using fixtures::Folder;
using probe::Outcome;

namespace {

constexpr int HangSeconds = 20;
constexpr double MillisecondsPerFile = 2000;
constexpr qint64 PeakGrowthKiB = qint64(1) << 20; // 1 GiB
constexpr qint64 AddressSpace = qint64(2) << 30; // as under prlimit --as=2147483648

// 12640 x 12640, 160 MP: at 4:2:0 its coefficients (480 MB) are within the budget.
constexpr int Side160MP = 12640;

QImage smallPhoto()
{
    return fixtures::noise({32, 32});
}

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A PNG with `count` zTXt chunks after its header, each inflating to 4 MiB of zeros.
QByteArray withCompressedComments(QByteArray png, int count)
{
    // qCompress puts the inflated size before a zlib stream.
    const QByteArray zeros = qCompress(QByteArray(4 << 20, '\0'), 9).mid(4);
    const QByteArray data = QByteArray("Comment\0\0", 9) + zeros;
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += "zTXt" + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(QByteArrayView(chunk).sliced(4)), crc.data());
    chunk += crc;
    QByteArray chunks;
    for (int i = 0; i < count; ++i)
        chunks += chunk;
    png.insert(8 + 25, chunks); // after the signature and the 25 bytes of IHDR
    return png;
}

// Little CMS builds a float pipeline in time that grows with the square of its stages: 20 000
// took 7 s.
constexpr int HostileStages = 20000;

QByteArray bmpWithProfile(const QByteArray &profile)
{
    fixtures::BmpSpec spec;
    spec.headerSize = 124;
    spec.size = {4, 4};
    spec.pixels = fixtures::packedRows(QList<QList<quint32>>(4, QList<quint32>(4, 0x336699)), 24);
    spec.colorSpace = 0x4D424544; // 'MBED'
    spec.profile = profile;
    return fixtures::bmp(spec);
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestPictureHostileJpeg : public QObject
{
    Q_OBJECT

private slots:
    void endsQuickly_data();
    void endsQuickly();
    void endsQuicklyOnAHostileDisplay();

private:
    Folder m_folder;
};

void TestPictureHostileJpeg::endsQuickly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("errorNumber");

    using jpegbytes::Options;
    const QByteArray arithmetic =
            jpegbytes::encoded(smallPhoto(), Options{.progressive = true, .arithmetic = true});
    const QByteArray progressive = jpegbytes::encoded(smallPhoto(), Options{.progressive = true});
    QImage grey = smallPhoto().convertToFormat(QImage::Format_Grayscale8);
    const QByteArray greyArithmetic =
            jpegbytes::encoded(grey, Options{.progressive = true, .arithmetic = true});

    // Each scan walks every block of the frame, with next to no data of its own.
    QTest::newRow("1000 arithmetic-coded scans over 160 MP")
            << jpegbytes::withFrameSize(jpegbytes::withRepeatedScan(arithmetic, 5, 1000), Side160MP,
                                        Side160MP)
            << Outcome::NoPicture << 0;
    QTest::newRow("200 Huffman refinement scans over 160 MP")
            << jpegbytes::withFrameSize(jpegbytes::withRepeatedScan(progressive, 6, 200), Side160MP,
                                        Side160MP)
            << Outcome::NoPicture << 0;
    QTest::newRow("20 grey arithmetic scans in a few hundred bytes")
            << jpegbytes::withFrameSize(jpegbytes::withRepeatedScan(greyArithmetic, 3, 20), 14000,
                                        14000)
            << Outcome::NoPicture << 0;
    // libjpeg would walk its list of kept markers for each new one.
    QTest::newRow("100 000 comments")
            << jpegbytes::withComments(jpegbytes::encoded(smallPhoto()), 100000) << Outcome::Shown
            << 0;
    // 1.28 GB of coefficients, behind more stray bytes than a header scan would pass over.
    QTest::newRow("progressive CMYK of 160 MP after 70 KB of stray bytes")
            << jpegbytes::withStrayBytes(
                       jpegbytes::withFrameSize(jpegbytes::encoded(smallPhoto(),
                                                                   Options{.progressive = true,
                                                                           .cmyk = true}),
                                                Side160MP, Side160MP),
                       70000)
            << Outcome::NoPicture << 7;
    // libpng inflates each compressed comment as Qt's reader reads the picture.
    QTest::newRow("PNG named .jpg with 1000 compressed comments")
            << withCompressedComments(fixtures::encoded(smallPhoto(), "png"), 1000)
            << Outcome::Shown << 0;
    // libjpeg walks its list of kept markers for each new one, of the kinds it keeps too.
    QTest::newRow("100 000 empty APP1 segments")
            << jpegbytes::withEmptySegments(jpegbytes::encoded(smallPhoto()), 0xE1, 100000)
            << Outcome::Shown << 0;
    QTest::newRow("100 000 empty APP2 segments")
            << jpegbytes::withEmptySegments(jpegbytes::encoded(smallPhoto()), 0xE2, 100000)
            << Outcome::Shown << 0;
    // Shown as untagged: a profile longer than any real one counts as none.
    using iccbytes::Role;
    QTest::newRow("RGB JPEG with a profile of 20 000 stages")
            << jpegbytes::encoded(smallPhoto(),
                                  Options{.iccProfile = iccbytes::longPipeline(Role::RgbInput,
                                                                               HostileStages)})
            << Outcome::Shown << 0;
    QTest::newRow("CMYK JPEG with a profile of 20 000 stages")
            << jpegbytes::encoded(smallPhoto(),
                                  Options{.cmyk = true,
                                          .iccProfile = iccbytes::longPipeline(Role::CmykInput,
                                                                               HostileStages)})
            << Outcome::Shown << 0;
    QTest::newRow("BMP with a profile of 20 000 stages")
            << bmpWithProfile(iccbytes::longPipeline(Role::RgbInput, HostileStages))
            << Outcome::Shown << 0;
    QTest::newRow("baseline header of 65535 x 65535 over a few bytes")
            << jpegbytes::withFrameSize(jpegbytes::encoded(smallPhoto()), 65535, 65535)
            << Outcome::NoPicture << 481;
    QTest::newRow("truncated 160 MP progressive")
            << jpegbytes::withFrameSize(progressive, Side160MP, Side160MP) << Outcome::NoPicture
            << 0;
}

void TestPictureHostileJpeg::endsQuickly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, outcome);
    QFETCH(int, errorNumber);
    QVERIFY(!bytes.isEmpty());
    const std::string path = m_folder.write("hostile.jpg", bytes);

    for (const qint64 addressSpace : {qint64(0), AddressSpace}) {
        const probe::Report report = probe::loadAndRender(path, HangSeconds, addressSpace);
        const QString detail = QString("%1 in %2 ms (%6 ms worked), %3 MiB, error %4%5")
                                       .arg(probe::name(report.outcome))
                                       .arg(report.milliseconds, 0, 'f', 0)
                                       .arg(report.peakGrowthKiB / 1024)
                                       .arg(report.errorNumber)
                                       .arg(addressSpace ? " under 2 GiB" : "")
                                       .arg(report.cpuMilliseconds, 0, 'f', 0);
        qInfo("%s", qPrintable(detail));
        QVERIFY2(report.outcome == outcome, qPrintable(detail));
        QVERIFY2(report.errorNumber == errorNumber, qPrintable(detail));
        // The time worked, not the time passed: on a machine busy with other work the latter
        // measures the machine.
        QVERIFY2(report.cpuMilliseconds < MillisecondsPerFile, qPrintable(detail));
        QVERIFY2(report.peakGrowthKiB < PeakGrowthKiB, qPrintable(detail));
    }
}

// The display's profile is read from the root window, which anyone may set: a hostile one
// counts as none, and untagged pictures are shown as sRGB.
void TestPictureHostileJpeg::endsQuicklyOnAHostileDisplay()
{
    const std::string path = m_folder.write("untagged.jpg", jpegbytes::encoded(smallPhoto()));
    const QByteArray display = iccbytes::longPipeline(iccbytes::Role::RgbDisplay, HostileStages);
    picture::raster::setDisplayProfile({display.begin(), display.end()});
    const probe::Report report = probe::loadAndRender(path, HangSeconds); // the child inherits it
    picture::raster::setDisplayProfile({});
    const QString detail = QString("%1 in %2 ms worked, %3 MiB")
                                   .arg(probe::name(report.outcome))
                                   .arg(report.cpuMilliseconds, 0, 'f', 0)
                                   .arg(report.peakGrowthKiB / 1024);
    qInfo("%s", qPrintable(detail));
    QVERIFY2(report.outcome == Outcome::Shown, qPrintable(detail));
    QVERIFY2(report.cpuMilliseconds < MillisecondsPerFile, qPrintable(detail));
    QVERIFY2(report.peakGrowthKiB < PeakGrowthKiB, qPrintable(detail));
}

QTEST_MAIN(TestPictureHostileJpeg)
#include "tst_picture_hostile_jpeg.moc"
