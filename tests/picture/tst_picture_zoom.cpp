// Zoom steps load the file anew: a file whose bytes a picture holds is read without a second copy
// of them, and a later render of the same bytes decodes only what it shows, whatever format the
// file is in, with the same pixels as a render from scratch.

#include "Fixtures.h"
#include "JpegBytes.h"

#include "picture/Loader.h"

#include <QFile>
#include <QTest>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

// Counted where the engine asks libjpeg for them: these calls come here before the library's
// own. Decodes of a multi-scan JPEG, each of which reads all of its coefficients in...
std::atomic<int> wholeDecodes{0};
// ... and read-ins of its coefficients alone.
std::atomic<int> coefficientReadIns{0};

// Lends a thread of its own for every job, as the program's render helpers lend theirs; joined
// when it goes.
class TestHelpers final : public picture::Helpers
{
public:
    bool startNow(std::function<void()> &job) override
    {
        m_threads.emplace_back(std::move(job));
        return true;
    }
    int most() const override { return 1; }

private:
    std::vector<std::jthread> m_threads;
};

template<typename Function>
Function *next(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    static auto *const real = next<boolean(j_decompress_ptr)>("jpeg_start_decompress");
    if (cinfo->progressive_mode || cinfo->comps_in_scan < cinfo->num_components)
        ++wholeDecodes;
    return real(cinfo);
}

extern "C" jvirt_barray_ptr *jpeg_read_coefficients(j_decompress_ptr cinfo)
{
    static auto *const real = next<jvirt_barray_ptr *(j_decompress_ptr)>("jpeg_read_coefficients");
    ++coefficientReadIns;
    return real(cinfo);
}

namespace {

QImage grained(QSize size, bool grey)
{
    QImage image = fixtures::noise(size);
    return grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

qint64 addressSpaceBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// In a child: loads `path`, then, with room for half a copy of the file more, loads it again.
// 0 when the second load holds the first's bytes.
int reloadUnderLimit(const std::string &path, qint64 fileBytes)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const Result<picture::Picture> shown = picture::load(path);
        if (!shown.ok())
            ::_exit(2);
        const qint64 now = addressSpaceBytes();
        const rlimit limit{rlim_t(now + fileBytes / 2), rlim_t(now + fileBytes / 2)};
        if (now < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        const Result<picture::Picture> again = picture::load(path);
        if (!again.ok())
            ::_exit(again.error() == ErrorNumber::OutOfMemory ? 4 : 5);
        ::_exit(again.value().sameBytes(shown.value()) ? 0 : 6);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class TestPictureZoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterRendersOfTheSameBytesDecodeOnlyTheirPart_data();
    void laterRendersOfTheSameBytesDecodeOnlyTheirPart();
    void readingAnewTakesNoSecondCopy();

private:
    fixtures::Folder m_folder;
};

void TestPictureZoom::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestPictureZoom::laterRendersOfTheSameBytesDecodeOnlyTheirPart_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QSize>("view"); // of the zoom step; the first render is fitted
    QTest::addColumn<QRect>("visible");

    const QSize size(1600, 1200);
    const QByteArray colour = jpegbytes::encoded(grained(size, false), {.progressive = true});
    const QByteArray grey = jpegbytes::encoded(grained(size, true), {.progressive = true});
    const QByteArray cmyk =
            jpegbytes::encoded(grained(size, false), {.progressive = true, .cmyk = true});
    const QByteArray arithmetic =
            jpegbytes::encoded(grained(size, false), {.progressive = true, .arithmetic = true});
    QTest::newRow("progressive colour, 400 % at the bottom right")
            << colour << size * 4 << QRect(6400 - 1920, 4800 - 880, 1920, 880);
    QTest::newRow("progressive colour, 100 % in the middle")
            << colour << size << QRect(311, 157, 977, 613);
    QTest::newRow("progressive colour, 37 %") << colour << size * 37 / 100 << QRect(0, 0, 592, 444);
    QTest::newRow("progressive grey, 200 % at an odd place")
            << grey << size * 2 << QRect(1001, 333, 1920, 880);
    QTest::newRow("progressive CMYK, 400 % at the top left")
            << cmyk << size * 4 << QRect(0, 0, 1920, 880);
    QTest::newRow("progressive arithmetic, 100 %") << arithmetic << size << QRect(0, 0, 1600, 1200);
}

void TestPictureZoom::laterRendersOfTheSameBytesDecodeOnlyTheirPart()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, view);
    QFETCH(QRect, visible);
    TestHelpers helpers; // outlives every picture below
    const auto renderOf = [&](const picture::Picture &picture, QSize over, QRect part) {
        return picture.render(picture::RenderRequest{over, part, {}, {}, &helpers});
    };
    const std::string path = m_folder.write("zoomed.jpg", jpeg);

    // From scratch: no load of these bytes lives.
    QImage fromScratch;
    {
        const Result<picture::Picture> alone = picture::load(path);
        QVERIFY(alone.ok());
        const picture::Rendering rendering = renderOf(alone.value(), view, visible);
        QCOMPARE(rendering.outcome, picture::RenderOutcome::Drawn);
        fromScratch = rendering.image;
    }

    const Result<picture::Picture> shown = picture::load(path);
    QVERIFY(shown.ok());
    const QSize natural = shown.value().naturalSize();
    const QSize fit = natural.scaled(QSize(1920, 880), Qt::KeepAspectRatio);
    wholeDecodes = 0;
    coefficientReadIns = 0;
    QCOMPARE(renderOf(shown.value(), fit, QRect(QPoint(), fit)).outcome,
             picture::RenderOutcome::Drawn);
    QCOMPARE(wholeDecodes.load(), 1);

    // The zoom step: the file read anew, its bytes the same.
    const Result<picture::Picture> zoomed = picture::load(path);
    QVERIFY(zoomed.ok());
    const picture::Rendering rendering = renderOf(zoomed.value(), view, visible);
    QCOMPARE(rendering.outcome, picture::RenderOutcome::Drawn);
    QCOMPARE(wholeDecodes.load(), 1);
    QCOMPARE(coefficientReadIns.load(), 1); // beside the first render, once
    QCOMPARE(rendering.image.size(), fromScratch.size());
    QVERIFY(rendering.image == fromScratch);
}

// 72 MB of BMP: the picture shown holds them, the zoom step reads the file again.
void TestPictureZoom::readingAnewTakesNoSecondCopy()
{
    QImage image(6000, 4000, QImage::Format_RGB888);
    image.fill(QColor(40, 120, 200));
    const QByteArray bmp = fixtures::encoded(image, "bmp");
    const std::string path = m_folder.write("held.bmp", bmp);
    QCOMPARE(reloadUnderLimit(path, bmp.size()), 0);
}

QTEST_GUILESS_MAIN(TestPictureZoom)
#include "tst_picture_zoom.moc"
