#include "JpegBytes.h"

#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace jpegbytes {

namespace {

// C4, C8 and CC lie in the same range but start no frame: they are Huffman tables, a reserved code
// and arithmetic conditioning.
bool isFrameMarker(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Gives the offset of the marker's 0xFF byte, or -1. The walk goes from segment to segment by
// their lengths, so bytes inside a segment that look like a marker do not mislead it.
qsizetype frameOf(const QByteArray &jpeg)
{
    // A length counts itself but not the marker, hence the extra 2: a segment at 2 with length 16
    // is followed by one at 20.
    for (qsizetype at = 2; at + 4 <= jpeg.size();
         at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2)) {
        if (isFrameMarker(uchar(jpeg.at(at + 1))))
            return at;
    }
    return -1;
}

// The end of the entropy-coded data that starts at `at`: the next marker that is neither a
// stuffed zero nor a restart.
qsizetype dataEnd(const QByteArray &jpeg, qsizetype at)
{
    // FF 00 and FF D3 are passed over, FF D9 stops the search. Without a further marker the data
    // runs to the end of the array.
    for (; at + 1 < jpeg.size(); ++at) {
        const auto next = uchar(jpeg.at(at + 1));
        if (uchar(jpeg.at(at)) == 0xFF && next != 0 && !(next >= 0xD0 && next <= 0xD7))
            return at;
    }
    return jpeg.size();
}

// Overwrites two bytes in place. Only the low 16 bits of `value` are kept.
void putBigEndian(QByteArray &bytes, qsizetype at, int value)
{
    const auto be = qToBigEndian<quint16>(quint16(value));
    bytes.replace(at, 2, reinterpret_cast<const char *>(&be), 2);
}

} // namespace

QByteArray encoded(const QImage &image, const Options &options)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors); // the tests' own pictures: exiting on error is fine
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = grey ? 1 : options.cmyk ? 4 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (!grey && options.lumaSampling.isValid()) {
        cinfo.comp_info[0].h_samp_factor = options.lumaSampling.width();
        cinfo.comp_info[0].v_samp_factor = options.lumaSampling.height();
    }
    cinfo.restart_in_rows = options.restartRows;
    cinfo.restart_interval = unsigned(options.restartMcus);
    cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.write_Adobe_marker = options.cmyk ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!options.iccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo,
                               reinterpret_cast<const JOCTET *>(options.iccProfile.constData()),
                               unsigned(options.iccProfile.size()));
    std::vector<JSAMPLE> row(std::size_t(image.width()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *source = grey ? image.constScanLine(y) : rgb.constScanLine(y);
        if (options.cmyk) {
            // Inverted, as Adobe writes it: how much light each ink lets through.
            for (std::size_t x = 0; x < std::size_t(image.width()); ++x) {
                const uchar *p = source + 3 * x;
                const uchar most = std::max({p[0], p[1], p[2]});
                const auto light = [&](uchar c) { return most ? JSAMPLE(c * 255 / most) : 0; };
                row[4 * x] = light(p[0]);
                row[4 * x + 1] = light(p[1]);
                row[4 * x + 2] = light(p[2]);
                row[4 * x + 3] = most;
            }
        } else {
            std::copy(source, source + std::size_t(image.width()) * (grey ? 1 : 3), row.begin());
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

QByteArray withRestarts(const QByteArray &jpeg, int rows)
{
    struct Failed
    { };
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    jpeg_error_mgr errors{};
    source.err = jpeg_std_error(&errors);
    target.err = jpeg_std_error(&errors);
    // Corpus files may be anything: an error throws past libjpeg's frames instead of exiting.
    errors.error_exit = [](j_common_ptr) { throw Failed{}; };
    errors.emit_message = [](j_common_ptr, int) {};
    unsigned char *out = nullptr;
    unsigned long size = 0;
    QByteArray bytes;
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    try {
        jpeg_mem_src(&source, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&source, TRUE);
        // What a header claims is kept whole in memory: hostile ones are left alone.
        if (qint64(source.image_width) * source.image_height > (qint64(64) << 20))
            throw Failed{};
        jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
        jpeg_copy_critical_parameters(&source, &target);
        target.restart_in_rows = rows;
        jpeg_mem_dest(&target, &out, &size);
        jpeg_write_coefficients(&target, coefficients);
        jpeg_finish_compress(&target);
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    } catch (const Failed &) {
        bytes.clear();
    }
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::free(out);
    return bytes;
}

QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    const qsizetype frame = frameOf(jpeg);
    if (frame < 0)
        return {};
    // Marker, length and precision take 5 bytes, then come height and width, in that order.
    putBigEndian(jpeg, frame + 5, height);
    putBigEndian(jpeg, frame + 7, width);
    return jpeg;
}

// `scan` counts from 0. The original stays, so the result holds it `times` + 1 times.
QByteArray withRepeatedScan(QByteArray jpeg, int scan, int times)
{
    qsizetype at = jpeg.indexOf("\xFF\xDA");
    for (int i = 0; i < scan && at >= 0; ++i)
        at = jpeg.indexOf("\xFF\xDA", dataEnd(jpeg, at + 4));
    if (at < 0)
        return {};
    // The scan header's length leads to its first data byte, where the search for the end starts.
    const qsizetype end =
            dataEnd(jpeg, at + 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2));
    const QByteArray copy = jpeg.mid(at, end - at);
    QByteArray copies;
    copies.reserve(copy.size() * times);
    for (int i = 0; i < times; ++i)
        copies += copy;
    // Directly behind the original, ahead of any later scan and of the end marker.
    jpeg.insert(end, copies);
    return jpeg;
}

QByteArray withComments(QByteArray jpeg, int count)
{
    // Length 3 covers itself and the one letter, so each comment adds 5 bytes.
    const QByteArray comment("\xFF\xFE\x00\x03x", 5);
    QByteArray comments;
    comments.reserve(comment.size() * count);
    for (int i = 0; i < count; ++i)
        comments += comment;
    jpeg.insert(2, comments);
    return jpeg;
}

QByteArray withEmptySegments(QByteArray jpeg, uchar marker, int count)
{
    const QByteArray segment = QByteArray("\xFF", 1) + char(marker) + QByteArray("\x00\x02", 2);
    QByteArray segments;
    segments.reserve(segment.size() * count);
    for (int i = 0; i < count; ++i)
        segments += segment;
    jpeg.insert(2, segments);
    return jpeg;
}

QByteArray withStrayBytes(QByteArray jpeg, int count)
{
    const qsizetype frame = frameOf(jpeg);
    if (frame < 0)
        return {};
    // Without an 0xFF among them the bytes cannot pass for a marker. They do break the chain of
    // lengths frameOf follows, so change the frame size before adding them.
    jpeg.insert(frame, QByteArray(count, '\x5A'));
    return jpeg;
}

QByteArray flatGreyBaseline(int width, int height)
{
    QByteArray bytes("\xFF\xD8", 2);
    // One quantisation table of ones.
    bytes += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    QByteArray frame("\xFF\xC0\x00\x0B\x08\0\0\0\0\x01\x01\x11\x00", 13);
    putBigEndian(frame, 5, height);
    putBigEndian(frame, 7, width);
    bytes += frame;
    // The standard luminance DC table, and an AC table whose one code, 0 (two bits), is EOB.
    bytes += QByteArray("\xFF\xC4\x00\x1F\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00"
                        "\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B",
                        33);
    // The count stands in the slot for one-bit codes, so EOB costs a single bit and a block takes
    // three.
    bytes += QByteArray("\xFF\xC4\x00\x14\x10\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x00", 22);
    bytes += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Each block: DC difference 0 ("00"), then EOB ("0"), padded at the end with ones.
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    const qint64 bits = blocks * 3;
    QByteArray data(qsizetype((bits + 7) / 8), '\0');
    // 18 bits leave 2 in the last byte, and the other 6 become ones: 0x3F. The value is at most
    // 0x7F, so no 0xFF arises that would need a stuffed zero.
    if (bits % 8)
        data[data.size() - 1] = char((1 << (8 - bits % 8)) - 1);
    bytes += data;
    bytes += QByteArray("\xFF\xD9", 2);
    return bytes;
}

} // namespace jpegbytes
