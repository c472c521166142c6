#pragma once

#include <QByteArray>
#include <QImage>

// JPEG files for the tests, written with libjpeg itself, and the changes an adversary makes to
// them with a hex editor.
namespace jpegbytes {

struct Options
{
    bool progressive = false;
    bool arithmetic = false;
    bool cmyk = false; // Adobe's inverted CMYK, made from the picture's RGB
    int quality = 90;
    QByteArray iccProfile{}; // embedded when not empty
    QSize lumaSampling{}; // of the first component, when valid: 2 x 2 is 4:2:0
    int restartRows = 0; // a restart marker after every so many MCU rows
    int restartMcus = 0; // or after every so many MCUs
};

// `image` (grey when it is Format_Grayscale8) as libjpeg writes it.
QByteArray encoded(const QImage &image, const Options &options = {});

// The same coefficients written anew as libjpeg's sequential baseline, with a restart marker after
// every `rows` MCU rows (as jpegtran -restart writes them); empty when libjpeg cannot read it.
QByteArray withRestarts(const QByteArray &jpeg, int rows);

// The frame header changed to claim `width` x `height`; the scans stay as they were.
QByteArray withFrameSize(QByteArray jpeg, int width, int height);
// The `scan`-th scan (from 0), header and data, repeated `times` more times after itself.
QByteArray withRepeatedScan(QByteArray jpeg, int scan, int times);
// `count` comment segments after the start of the file.
QByteArray withComments(QByteArray jpeg, int count);
// `count` empty segments of the marker `0xFF marker` (APP1 is 0xE1) after the start of the file.
QByteArray withEmptySegments(QByteArray jpeg, uchar marker, int count);
// `count` bytes that belong to no segment, just before the frame header.
QByteArray withStrayBytes(QByteArray jpeg, int count);

// A valid baseline grey JPEG of any size, flat mid-grey, written block by block without an
// encoder: each block is the same 6 bits of standard Huffman code.
QByteArray flatGreyBaseline(int width, int height);

} // namespace jpegbytes
