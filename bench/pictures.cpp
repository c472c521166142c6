// Writes the benchmark's pictures and its crowded folder into a folder, the same bytes on every
// run: the content comes from fixed formulas and a seeded generator, never from the clock.
// Usage: zinoskop-bench-pictures FOLDER

#include "support/GifLzw.h"
#include "support/ZonePlate.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// A small, fixed generator: the same numbers on every machine.
class Noise
{
public:
    explicit Noise(quint32 seed) : m_state(seed) { }
    quint32 next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

private:
    quint32 m_state;
};

// Something with a photo's share of detail, so that a JPEG of it costs what a camera's does:
// soft light across the frame, a texture of waves, and grain. Made row by row, so that a
// picture too large to hold can be written in bands.
class Photo
{
public:
    Photo(QSize size, quint32 seed)
        : m_size(size), m_noise(seed), m_waveX(std::size_t(size.width()))
    {
        for (int x = 0; x < size.width(); ++x)
            m_waveX[std::size_t(x)] = std::sin(x * 0.031) * 28 + std::sin(x * 0.0071) * 20;
    }

    // Row `y` as RGB, 3 bytes a pixel; rows come in order.
    void row(int y, uchar *pixel)
    {
        const double w = m_size.width();
        const double waveY = std::sin(y * 0.027) * 24 + std::cos(y * 0.0053) * 18;
        const double down = y / double(m_size.height());
        for (int x = 0; x < m_size.width(); ++x, pixel += 3) {
            const quint32 grain = m_noise.next();
            const double across = x / w;
            const double wave = m_waveX[std::size_t(x)] + waveY;
            const int g1 = int(grain & 15) - 8;
            const int g2 = int((grain >> 4) & 15) - 8;
            const int g3 = int((grain >> 8) & 15) - 8;
            pixel[0] = uchar(std::clamp(int(60 + 150 * across + wave) + g1, 0, 255));
            pixel[1] = uchar(std::clamp(int(40 + 170 * down - wave * 0.5) + g2, 0, 255));
            pixel[2] = uchar(std::clamp(int(200 - 120 * across * down + wave * 0.7) + g3, 0, 255));
        }
    }

private:
    QSize m_size;
    Noise m_noise;
    std::vector<double> m_waveX;
};

QImage photo(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB888);
    Photo rows(size, seed);
    for (int y = 0; y < size.height(); ++y)
        rows.row(y, image.scanLine(y));
    return image;
}

// A baseline JPEG of a photo too large for a QImage (Qt's writer needs it whole), written by
// libjpeg a row at a time: the maker's memory stays at a row.
bool writeLargeJpeg(const QString &path, QSize size, quint32 seed, int quality)
{
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors); // exits on error: fine for the maker
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Photo rows(size, seed);
    std::vector<JSAMPLE> row(std::size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
        rows.row(y, row.data());
        JSAMPROW pointers[] = {row.data()};
        jpeg_write_scanlines(&cinfo, pointers, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// The same coefficients as `from` with a restart marker after each MCU row, as
// `jpegtran -restart 1` writes them: what many cameras write, and what decodes in stripes.
bool writeWithRestarts(const QString &from, const QString &to)
{
    std::FILE *in = std::fopen(QFile::encodeName(from).constData(), "rb");
    std::FILE *out = in ? std::fopen(QFile::encodeName(to).constData(), "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(to));
        if (in)
            std::fclose(in);
        return false;
    }
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    jpeg_error_mgr errors{};
    source.err = jpeg_std_error(&errors); // exits on error: fine for the maker
    target.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_stdio_src(&source, in);
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    target.restart_in_rows = 1;
    jpeg_stdio_dest(&target, out);
    jpeg_write_coefficients(&target, coefficients);
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::fclose(in);
    return std::fclose(out) == 0;
}

// The zone plate of the reduction's quality figures.
QImage zonePlate(int n)
{
    QImage image(n, n, QImage::Format_RGB888);
    for (int y = 0; y < n; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < n; ++x, pixel += 3)
            pixel[0] = pixel[1] = pixel[2] = testing::zonePlateGrey(n, x, y);
    }
    return image;
}

// colord's Adobe RGB (1998), from Debian's colord-data.
QColorSpace adobeRgb()
{
    QFile file("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    return file.open(QIODevice::ReadOnly) ? QColorSpace::fromIccProfile(file.readAll())
                                          : QColorSpace();
}

bool writeImage(const QString &path, const QImage &image, const char *format, int quality = -1,
                bool progressive = false)
{
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                 qPrintable(writer.errorString()));
    return false;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

void put16(QByteArray &bytes, quint32 value)
{
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &bytes, quint32 value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// Plain LZW over 8-bit indices, the table restarted when full.
QByteArray lzw(const QByteArray &indices)
{
    testing::GifLzw encoder(8);
    encoder.add(reinterpret_cast<const uchar *>(indices.constData()), indices.size());
    QByteArray data = encoder.take();
    data += encoder.finish();
    return data;
}

QByteArray gif(const QImage &source)
{
    const QImage indexed = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QByteArray bytes("GIF89a");
    put16(bytes, quint32(indexed.width()));
    put16(bytes, quint32(indexed.height()));
    bytes.append(char(0xF7)).append(char(0)).append(char(0)); // a global table of 256 colours
    const QList<QRgb> colours = indexed.colorTable();
    for (int i = 0; i < 256; ++i) {
        const QRgb rgb = i < colours.size() ? colours[i] : 0;
        bytes.append(char(qRed(rgb))).append(char(qGreen(rgb))).append(char(qBlue(rgb)));
    }
    bytes.append(char(0x2C));
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, quint32(indexed.width()));
    put16(bytes, quint32(indexed.height()));
    bytes.append(char(0)).append(char(8));
    QByteArray indices;
    indices.reserve(qsizetype(indexed.width()) * indexed.height());
    for (int y = 0; y < indexed.height(); ++y)
        indices.append(reinterpret_cast<const char *>(indexed.constScanLine(y)), indexed.width());
    const QByteArray data = lzw(indices);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        bytes.append(char(block.size())).append(block);
    }
    bytes.append(char(0)).append(char(0x3B));
    return bytes;
}

// The colour index of a large GIF's or BMP's pixel: soft bands across the frame with a dither,
// so that LZW finds strings of a few pixels, as in a photo turned into 256 colours.
uchar largeIndex(int x, int y)
{
    const quint32 dither = (quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 29;
    return uchar((x / 97 + y / 61 + (x / 13 ^ y / 17) % 7 + dither) & 0xFF);
}

QRgb largeColour(int i)
{
    return qRgb(i, (i * 7 + 40) & 0xFF, 255 - i);
}

// A picture too large to hold: written row by row into `out`.
class StreamedFile
{
public:
    explicit StreamedFile(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    bool write(const QByteArray &bytes)
    {
        m_ok = m_ok && m_file.isOpen() && m_file.write(bytes) == bytes.size();
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    QFile m_file;
    bool m_ok = true;
};

// A 256-colour GIF of `side` x `side`, compressed as it is written.
bool largeGif(const QString &path, int side)
{
    StreamedFile out(path);
    QByteArray head("GIF89a");
    put16(head, quint32(side));
    put16(head, quint32(side));
    head.append(char(0xF7)).append(char(0)).append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QRgb rgb = largeColour(i);
        head.append(char(qRed(rgb))).append(char(qGreen(rgb))).append(char(qBlue(rgb)));
    }
    head.append(char(0x2C));
    put16(head, 0);
    put16(head, 0);
    put16(head, quint32(side));
    put16(head, quint32(side));
    head.append(char(0)).append(char(8));
    out.write(head);

    testing::GifLzw lzw(8);
    QByteArray pending;
    std::vector<uchar> row(std::size_t(side), 0);
    const auto flushBlocks = [&](bool all) {
        qsizetype at = 0;
        QByteArray blocks;
        for (; pending.size() - at >= 255 || (all && at < pending.size()); at += 255) {
            const QByteArray block = pending.mid(at, 255);
            blocks.append(char(block.size())).append(block);
        }
        pending.remove(0, at);
        return out.write(blocks);
    };
    for (int y = 0; y < side && out.ok(); ++y) {
        for (int x = 0; x < side; ++x)
            row[std::size_t(x)] = largeIndex(x, y);
        lzw.add(row.data(), side);
        pending += lzw.take();
        flushBlocks(false);
    }
    pending += lzw.finish();
    flushBlocks(true);
    return out.write(QByteArray(1, char(0)).append(char(0x3B)));
}

// A 256-colour BMP of `side` x `side` (bottom up, as bitmaps are), written row by row.
bool largeBmp(const QString &path, int side)
{
    StreamedFile out(path);
    const quint32 stride = (quint32(side) + 3) / 4 * 4;
    const quint32 pixelsAt = 14 + 40 + 256 * 4;
    QByteArray head("BM");
    put32(head, pixelsAt + stride * quint32(side));
    put32(head, 0);
    put32(head, pixelsAt);
    put32(head, 40);
    put32(head, quint32(side));
    put32(head, quint32(side));
    put16(head, 1);
    put16(head, 8);
    put32(head, 0);
    put32(head, stride * quint32(side));
    put32(head, 2835);
    put32(head, 2835);
    put32(head, 256);
    put32(head, 0);
    for (int i = 0; i < 256; ++i) {
        const QRgb rgb = largeColour(i);
        head.append(char(qBlue(rgb)))
                .append(char(qGreen(rgb)))
                .append(char(qRed(rgb)))
                .append('\0');
    }
    out.write(head);
    QByteArray row(qsizetype(stride), '\0');
    for (int y = side - 1; y >= 0 && out.ok(); --y) {
        for (int x = 0; x < side; ++x)
            row[x] = char(largeIndex(x, y));
        out.write(row);
    }
    return out.ok();
}

// One icon file of several sizes, the largest in the middle: Qt writes single-size icons only,
// so each entry is taken from one of those.
QByteArray icon(const QList<int> &sides)
{
    QByteArray directory;
    put16(directory, 0);
    put16(directory, 1);
    put16(directory, quint32(sides.size()));
    QByteArray images;
    const quint32 start = 6 + 16 * quint32(sides.size());
    quint32 seed = 7;
    for (int side : sides) {
        QImage entry = photo({side, side}, seed++).convertToFormat(QImage::Format_ARGB32);
        QByteArray single;
        QBuffer buffer(&single);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "ico").write(entry))
            return {};
        const quint32 size = quint32(uchar(single[14])) | quint32(uchar(single[15])) << 8
                | quint32(uchar(single[16])) << 16 | quint32(uchar(single[17])) << 24;
        const quint32 offset = quint32(uchar(single[18])) | quint32(uchar(single[19])) << 8;
        directory.append(single.mid(6, 8));
        put32(directory, size);
        put32(directory, start + quint32(images.size()));
        images += single.mid(offset, size);
    }
    return directory + images;
}

// A Windows metafile with the placeable header: a drawing of many filled polygons, ellipses and
// words over a 16000 × 12000 logical page, 1440 units to the inch.
class Metafile
{
public:
    void record(quint16 function, const std::vector<qint16> &parameters)
    {
        put32(m_records, quint32(3 + parameters.size()));
        put16(m_records, function);
        for (qint16 p : parameters)
            put16(m_records, quint16(p));
        m_largest = std::max(m_largest, quint32(3 + parameters.size()));
    }
    void text(qint16 x, qint16 y, const QByteArray &words)
    {
        std::vector<qint16> parameters{qint16(words.size())};
        for (qsizetype i = 0; i < words.size(); i += 2)
            parameters.push_back(qint16(uchar(words[i])
                                        | (i + 1 < words.size() ? uchar(words[i + 1]) << 8 : 0)));
        parameters.push_back(y);
        parameters.push_back(x);
        record(0x0521, parameters); // META_TEXTOUT
    }
    QByteArray bytes(QRect bounds, quint16 unitsPerInch) const
    {
        QByteArray placeable;
        put32(placeable, 0x9AC6CDD7);
        put16(placeable, 0);
        put16(placeable, quint16(bounds.left()));
        put16(placeable, quint16(bounds.top()));
        put16(placeable, quint16(bounds.right() + 1));
        put16(placeable, quint16(bounds.bottom() + 1));
        put16(placeable, unitsPerInch);
        put32(placeable, 0);
        quint16 checksum = 0;
        for (int i = 0; i < 20; i += 2)
            checksum ^= quint16(uchar(placeable[i]) | uchar(placeable[i + 1]) << 8);
        put16(placeable, checksum);

        QByteArray header;
        put16(header, 1); // in memory
        put16(header, 9);
        put16(header, 0x0300);
        put32(header, quint32(9 + m_records.size() / 2 + 3));
        put16(header, 4); // objects at once: pen, brush, font, and one spare
        put32(header, m_largest);
        put16(header, 0);
        QByteArray end;
        put32(end, 3);
        put16(end, 0); // META_EOF
        return placeable + header + m_records + end;
    }

private:
    QByteArray m_records;
    quint32 m_largest = 3;
};

QByteArray metafile(int shapes)
{
    Metafile wmf;
    const QRect page(0, 0, 16000, 12000);
    wmf.record(0x0103, {8}); // META_SETMAPMODE: anisotropic
    wmf.record(0x020B, {0, 0}); // META_SETWINDOWORG y, x
    wmf.record(0x020C, {qint16(page.height()), qint16(page.width())}); // META_SETWINDOWEXT
    wmf.record(0x0102, {1}); // META_SETBKMODE: transparent
    // META_CREATEPENINDIRECT: solid, 1 unit, dark grey; it stays selected as object 0.
    wmf.record(0x02FA, {0, 1, 0, 0x4040, 0x0040});
    wmf.record(0x012D, {0});
    // META_CREATEFONTINDIRECT: 240 units high, Liberation Sans; object 1.
    std::vector<qint16> font{-240, 0, 0, 0, 400, 0, 0, 0, 0};
    const QByteArray face("Liberation Sans");
    QByteArray padded = face + QByteArray(32 - face.size(), '\0');
    for (qsizetype i = 0; i < padded.size(); i += 2)
        font.push_back(qint16(uchar(padded[i]) | uchar(padded[i + 1]) << 8));
    wmf.record(0x02FB, font);
    wmf.record(0x012D, {1});
    wmf.record(0x0209, {0x2020, 0x0020}); // META_SETTEXTCOLOR

    Noise noise(2024);
    auto coordinate = [&](int range) { return qint16(noise.next() % quint32(range)); };
    for (int i = 0; i < shapes; ++i) {
        const quint32 colour = noise.next() & 0xFFFFFF;
        // META_CREATEBRUSHINDIRECT, solid; object 2, selected, used, deleted again.
        wmf.record(0x02FC, {0, qint16(colour & 0xFFFF), qint16(colour >> 16), 0});
        wmf.record(0x012D, {2});
        const qint16 x = coordinate(page.width() - 400);
        const qint16 y = coordinate(page.height() - 400);
        // Mostly shapes, every tenth a line of text.
        switch (i % 10 == 9 ? 2 : i % 2) {
        case 0: {
            std::vector<qint16> polygon{6};
            for (int corner = 0; corner < 6; ++corner) {
                polygon.push_back(qint16(x + coordinate(400)));
                polygon.push_back(qint16(y + coordinate(400)));
            }
            wmf.record(0x0324, polygon); // META_POLYGON
            break;
        }
        case 1:
            // META_ELLIPSE: bottom, right, top, left.
            wmf.record(0x0418,
                       {qint16(y + 100 + coordinate(300)), qint16(x + 100 + coordinate(300)), y,
                        x});
            break;
        default:
            wmf.text(x, y, QByteArray("Zinoskop ") + QByteArray::number(i));
            break;
        }
        wmf.record(0x01F0, {2}); // META_DELETEOBJECT
    }
    return wmf.bytes(page, 1440);
}

// A camera's afternoon: 40 different 24 MP JPEGs to browse through.
bool browsingFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("%1/Bild %2.jpg").arg(path).arg(i + 1, 2, 10, QChar('0'));
        if (!writeImage(name, photo({6000, 4000}, quint32(100 + i)), "jpg", 90))
            return false;
    }
    return true;
}

// A folder as crowded as a camera's card after years: 20 000 files, of every type the boxes
// offer and a few that no box does.
bool crowdedFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    static const char *const extensions[] = {"jpg", "jpg", "jpg", "jpg", "gif",
                                             "bmp", "bmp", "wmf", "ico", "txt"};
    for (int i = 0; i < 20000; ++i) {
        const QString name = QString("%1/Bild %2.%3")
                                     .arg(path)
                                     .arg(i + 1, 5, 10, QChar('0'))
                                     .arg(extensions[i % 10]);
        QFile file(name);
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    if (!QDir().mkpath(folder))
        return 1;
    auto at = [&](const char *name) { return folder + "/" + name; };

    bool ok = true;
    // A gigapixel, 40000 x 25000: what a stitched panorama or a scan of a map reaches.
    ok = ok && writeLargeJpeg(at("1gp.jpg"), {40000, 25000}, 6, 75);
    {
        const QImage big = photo({12240, 8160}, 1);
        ok = ok && writeImage(at("100mp.jpg"), big, "jpg", 90);
    }
    ok = ok && writeWithRestarts(at("100mp.jpg"), at("100mp-restart.jpg"));
    {
        const QImage medium = photo({6000, 4000}, 2);
        ok = ok && writeImage(at("24mp.jpg"), medium, "jpg", 90);
        ok = ok && writeWithRestarts(at("24mp.jpg"), at("24mp-restart.jpg"));
        ok = ok && writeImage(at("24mp-progressive.jpg"), medium, "jpg", 90, true);
        // The same pixels tagged, which Qt writes as an ICC profile in APP2.
        QImage tagged = medium;
        tagged.setColorSpace(adobeRgb());
        if (!tagged.colorSpace().isValid())
            std::fprintf(stderr, "no Adobe RGB profile: install colord-data\n");
        ok = ok && tagged.colorSpace().isValid()
                && writeImage(at("24mp-adobe-rgb.jpg"), tagged, "jpg", 90);
    }
    {
        // 2060 pixels a side, so that the benchmark's field (876 pixels high) fits it at 42 %:
        // the fit's scale is a whole percentage, rounded down.
        const QImage plate = zonePlate(2060);
        ok = ok && writeImage(at("zoneplate.jpg"), plate, "jpg", 98);
        ok = ok && writeImage(at("zoneplate.bmp"), plate, "bmp");
    }
    {
        const QImage twelve = photo({4000, 3000}, 3);
        ok = ok && writeImage(at("12mp.jpg"), twelve, "jpg", 90);
        ok = ok && writeImage(at("12mp.bmp"), twelve, "bmp");
    }
    ok = ok && writeImage(at("a-spacer.bmp"), photo({8, 8}, 5), "bmp");
    ok = ok && writeBytes(at("2000x2000.gif"), gif(photo({2000, 2000}, 4)));
    ok = ok && writeBytes(at("24mp.gif"), gif(photo({6000, 4000}, 2)));
    ok = ok && largeGif(at("20000x20000.gif"), 20000);
    ok = ok && largeBmp(at("20000x20000.bmp"), 20000);
    ok = ok && writeBytes(at("sizes.ico"), icon({16, 32, 48, 256, 64, 128}));
    ok = ok && writeBytes(at("drawing.wmf"), metafile(20000));
    ok = ok && crowdedFolder(at("20000-files"));
    ok = ok && browsingFolder(at("browse"));
    return ok ? 0 : 1;
}
