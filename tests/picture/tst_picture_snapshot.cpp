// A picture is the file as it was when loaded: read whole, once, and let go.

#include "Fixtures.h"

#include "picture/Loader.h"
#include "picture/Snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

using fixtures::Folder;

namespace {

// What is done to the file between load and second render. All but Deleted work on the same file
// in place, so anything still reading it would meet the new content.
enum class Change { Emptied, CutInHalf, Rewritten, RewrittenAsHugeProgressive, Deleted };

// A progressive grey JPEG whose frame header claims 40000 x 40000: libjpeg would keep 3.2 GB of
// coefficients for it.
QByteArray hugeProgressiveGreyJpeg()
{
    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(90);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(grey))
        return {};
    // The start of a progressive frame. After the two marker bytes come a two-byte length and one
    // byte of precision, so the height is at +5 and the width at +7, both big-endian: 40000 is
    // written as 9C 40.
    const qsizetype frame = bytes.indexOf("\xFF\xC2");
    const auto side = qToBigEndian<quint16>(40000);
    bytes.replace(frame + 5, 2, reinterpret_cast<const char *>(&side), 2);
    bytes.replace(frame + 7, 2, reinterpret_cast<const char *>(&side), 2);
    return bytes;
}

// Writes `bytes` into the file at `path` in place: the same file, new content.
bool rewriteInPlace(const std::string &path, const QByteArray &bytes)
{
    // Without O_CREAT a missing file is a failure, not a new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close() stands first so that the descriptor is closed even after a failed or short write.
    return ::close(fd) == 0 && written;
}

// The picture's own size, a reduction to a quarter and an enlargement to four times, for a 64 x 64
// picture.
const QList<QSize> views = {QSize(64, 64), QSize(16, 16), QSize(256, 256)};

QList<QImage> renders(const picture::Picture &picture)
{
    QList<QImage> images;
    for (const QSize view : views)
        images << picture.render(view, QRect(QPoint(0, 0), view)).image;
    return images;
}

} // namespace

class TestPictureSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void changesAfterTheLoadShowNothing_data();
    void changesAfterTheLoadShowNothing();
    void noDescriptorStaysOpen();
    void sparseFileOfHolesFailsQuickly();
    void readingAnewComparesWithHeldBytes_data();
    void readingAnewComparesWithHeldBytes();

private:
    Folder m_folder;
};

void TestPictureSnapshot::changesAfterTheLoadShowNothing_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<Change>("change");

    // Four formats by four changes, and the huge JPEG below: 17 rows.
    for (const char *format : {"jpg", "bmp", "png", "ico"}) {
        QTest::addRow("%s emptied", format) << QByteArray(format) << Change::Emptied;
        QTest::addRow("%s cut in half", format) << QByteArray(format) << Change::CutInHalf;
        QTest::addRow("%s rewritten", format) << QByteArray(format) << Change::Rewritten;
        QTest::addRow("%s deleted", format) << QByteArray(format) << Change::Deleted;
    }
    QTest::addRow("jpg rewritten as a 40000 x 40000 progressive one")
            << QByteArray("jpg") << Change::RewrittenAsHugeProgressive;
}

void TestPictureSnapshot::changesAfterTheLoadShowNothing()
{
    QFETCH(QByteArray, format);
    QFETCH(Change, change);

    const QByteArray name = "changing." + format;
    const QByteArray bytes = fixtures::encoded(fixtures::noise({64, 64}), format);
    const std::string path = m_folder.write(name, bytes);
    const Result<picture::Picture> result = picture::load(path);
    QVERIFY(result.ok());
    // Rendered before the change, as the yardstick for the same Picture object afterwards.
    const QList<QImage> before = renders(result.value());
    for (const QImage &image : before)
        QVERIFY(!image.isNull());

    switch (change) {
    case Change::Emptied:
        QCOMPARE(::truncate(path.c_str(), 0), 0);
        break;
    case Change::CutInHalf:
        QCOMPARE(::truncate(path.c_str(), bytes.size() / 2), 0);
        break;
    case Change::Rewritten:
        // Another size as well as other pixels, so a picture that looked at the file again would
        // give itself away in naturalSize() too.
        QVERIFY(rewriteInPlace(path,
                               fixtures::encoded(fixtures::noise({32, 80}).mirrored(), format)));
        break;
    case Change::RewrittenAsHugeProgressive:
        QVERIFY(rewriteInPlace(path, hugeProgressiveGreyJpeg()));
        break;
    case Change::Deleted:
        QCOMPARE(::unlink(path.c_str()), 0);
        break;
    }
    QCOMPARE(result.value().naturalSize(), QSize(64, 64));
    QCOMPARE(renders(result.value()), before);
}

void TestPictureSnapshot::noDescriptorStaysOpen()
{
    const std::string path =
            m_folder.write("let-go.jpg", fixtures::encoded(fixtures::noise({64, 64}), "jpg"));
    const Result<picture::Picture> result = picture::load(path);
    QVERIFY(result.ok());
    QVERIFY(!renders(result.value()).first().isNull());

    // The links in /proc/self/fd name the resolved path, so a symbolic link in the folder's path
    // would otherwise hide a match.
    const QString file =
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).canonicalFilePath();
    const QDir descriptors("/proc/self/fd");
    // QDir::System also lists links to things that are not regular files, such as pipes and
    // sockets.
    const QStringList open = descriptors.entryList(QDir::Files | QDir::System);
    // An unreadable /proc would leave nothing to check and let the test pass for no reason.
    QVERIFY(!open.isEmpty());
    for (const QString &fd : open)
        QVERIFY2(QFile::symLinkTarget(descriptors.filePath(fd)) != file, qPrintable(fd));
}

// A small picture's header, then 10 GB that a sparse file stores as nothing.
void TestPictureSnapshot::sparseFileOfHolesFailsQuickly()
{
    const std::string path =
            m_folder.write("holes.jpg", fixtures::encoded(fixtures::noise({64, 64}), "jpg"));
    // Extends the file with a hole. The widening comes before the shift because 10 << 30 doesn't
    // fit in int.
    QCOMPARE(::truncate(path.c_str(), qint64(10) << 30), 0);
    QElapsedTimer timer;
    timer.start();
    const Result<picture::Picture> result = picture::load(path);
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), ErrorNumber::OutOfMemory);
    // The time limit tells a refusal apart from reading through 10 GB before failing.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

void TestPictureSnapshot::readingAnewComparesWithHeldBytes_data()
{
    QTest::addColumn<qsizetype>("changedAt"); // -1: not changed
    // Must equal the size of `held` in the test. The 5 bytes beyond 3 MiB make an uneven tail, and
    // the last row changes a byte in it.
    const qsizetype size = (qsizetype(3) << 20) + 5;
    QTest::newRow("the same bytes") << qsizetype(-1);
    QTest::newRow("the first byte changed") << qsizetype(0);
    QTest::newRow("a byte in the second MiB changed") << (qsizetype(1) << 20) + 7;
    QTest::newRow("the last byte changed") << size - 1;
}

// Whatever the held bytes, the snapshot is the file's; when they are the same, they are shared.
void TestPictureSnapshot::readingAnewComparesWithHeldBytes()
{
    QFETCH(qsizetype, changedAt);
    QByteArray held((qsizetype(3) << 20) + 5, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes; i / 4099 shifts the pattern slowly, so a block taken
    // from the wrong place shows. Byte 0 is 0, while the byte at 1 MiB is 255.
    for (qsizetype i = 0; i < held.size(); ++i)
        held[i] = char(i * 7 + i / 4099);
    QByteArray file = held;
    // Inverting the bits is sure to give another value.
    if (changedAt >= 0)
        file[changedAt] = char(~file[changedAt]);
    const std::string path = m_folder.write("held.bin", file);

    // Held bytes are offered only for a file of their size; an empty array means there are none.
    const Result<QByteArray> read = picture::readSnapshot(path, {}, [&](qint64 size) {
        return size == held.size() ? held : QByteArray();
    });
    QVERIFY(read.ok());
    QVERIFY(read.value() == file);
    // Equal addresses mean shared storage. constData() is used because data() could detach and
    // change the address.
    QCOMPARE(read.value().constData() == held.constData(), changedAt < 0);
}

QTEST_MAIN(TestPictureSnapshot)
#include "tst_picture_snapshot.moc"
