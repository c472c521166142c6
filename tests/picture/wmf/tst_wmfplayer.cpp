// Metafiles drawn as the programs that wrote them expect, each fault from a minimal file.
#include "WmfBytes.h"

#include "picture/wmf/WmfPicture.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using picture::Rendering;
using picture::Source;

namespace {

// 1000 units to the inch: 96 pixels a thousand units at 100 %.
WmfBytes square1000()
{
    return std::move(WmfBytes().placeable(0, 0, 1000, 1000, 1000));
}

std::shared_ptr<Source> opened(const QByteArray &bytes)
{
    int error = -1;
    auto source = picture::wmf::open(bytes, error);
    if (!source)
        qWarning("open failed with %d", error);
    return source;
}

// The whole view drawn on white, as the viewer shows it.
QImage drawn(const QByteArray &bytes, QSize view)
{
    const auto source = opened(bytes);
    if (!source)
        return {};
    const Rendering r = source->render(view, QRect(QPoint(0, 0), view));
    QImage out(view, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(r.target, r.image);
    return out;
}

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QByteArray hex(QRgb c)
{
    return QColor(c).name().toLatin1();
}

} // namespace

class TestWmfPlayer : public QObject
{
    Q_OBJECT

private slots:
    void restoreBringsBackTheSavedObject();
    void exclusionHoldsAfterAnEarlierClip();
    void wideDashesKeepTheirPlaceWhenZoomed();
};

// LibreOffice selects a brush, saves, deletes it, creates another in its slot and counts on
// RestoreDC bringing the first one back.
void TestWmfPlayer::restoreBringsBackTheSavedObject()
{
    const QByteArray bytes = square1000()
                                     .nullPen()
                                     .select(0)
                                     .brush(Qt::black)
                                     .select(1)
                                     .rectangle(0, 0, 300, 1000)
                                     .record(0x001E, {}) // SaveDC
                                     .record(0x01F0, {1}) // DeleteObject
                                     .brush(Qt::green)
                                     .select(1)
                                     .rectangle(350, 0, 650, 1000)
                                     .record(0x0127, {-1}) // RestoreDC
                                     .rectangle(700, 0, 1000, 1000)
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(15, 50), qRgb(0, 0, 0)), hex(image.pixel(15, 50)));
    QVERIFY2(near(image.pixel(50, 50), qRgb(0, 255, 0)), hex(image.pixel(50, 50)));
    QVERIFY2(near(image.pixel(85, 50), qRgb(0, 0, 0)), hex(image.pixel(85, 50)));
}

// Qt 6.4 ignores a clip of several rectangles set after setClipping(false), once a rectangular
// clip has been set.
void TestWmfPlayer::exclusionHoldsAfterAnEarlierClip()
{
    const QByteArray bytes = square1000()
                                     .nullPen()
                                     .select(0)
                                     .brush(Qt::black)
                                     .select(1)
                                     .record(0x001E, {}) // SaveDC
                                     .record(0x0416, {300, 1000, 0, 0}) // IntersectClipRect
                                     .rectangle(0, 0, 1000, 300)
                                     .record(0x0127, {-1}) // RestoreDC
                                     .rectangle(0, 900, 100, 1000)
                                     .record(0x0415, {600, 600, 400, 400}) // ExcludeClipRect
                                     .rectangle(0, 0, 1000, 1000)
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(50, 50), qRgb(255, 255, 255)), hex(image.pixel(50, 50)));
    QVERIFY2(near(image.pixel(20, 50), qRgb(0, 0, 0)), hex(image.pixel(20, 50)));
}

// A dashed pen 30 units wide along a line of 1000: the same dashes at 100 % and at 400 %.
void TestWmfPlayer::wideDashesKeepTheirPlaceWhenZoomed()
{
    const QByteArray bytes = square1000()
                                     .pen(Qt::black, 30, 1) // PS_DASH
                                     .select(0)
                                     .record(0x0214, {500, 0}) // MoveTo
                                     .record(0x0213, {500, 1000}) // LineTo
                                     .bytes();
    const auto dashes = [&bytes](int size) {
        const QImage image = drawn(bytes, QSize(size, size));
        int count = 0;
        bool inked = false;
        for (int x = 0; x < size; ++x) {
            const bool ink = qGray(image.pixel(x, size / 2)) < 128;
            count += ink && !inked ? 1 : 0;
            inked = ink;
        }
        return count;
    };
    const int natural = dashes(96);
    QVERIFY2(natural >= 3, QByteArray::number(natural));
    QCOMPARE(dashes(384), natural);
}

QTEST_MAIN(TestWmfPlayer)
#include "tst_wmfplayer.moc"
