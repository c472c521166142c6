#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRgb>

#include <array>

// GIF and BMP files built byte by byte, in every form their decoders read (Qt writes no GIF, and
// BMP only in one form).
namespace fixtures {

struct GifSpec
{
    QSize screen;
    QList<QRgb> global; // the global colour table (2 to 256 entries, a power of two); or none
    QRect frame; // the first frame on the screen
    QList<QRgb> local; // the frame's own table; or none
    QByteArray indexes; // the frame's pixels, top down, row by row
    bool interlaced = false;
    int transparent = -1; // the transparent index; -1 for none
    int minCodeSize = 0; // LZW's; 0 for what the tables need (at least 2)
    bool deferredClear = false; // a full LZW table is kept, not cleared
};

// A GIF of one frame; `spec.indexes` are LZW-compressed as encoders do.
QByteArray gif(const GifSpec &spec);

// A frame of `frame` pixels on a screen of `screen` (palette: red, green, blue, grey), with
// `dataBytes` of zero bits as its data: every zero is a code for red, so the first rows decode
// and the rest takes long. What an adversary writes to make a decoder work.
QByteArray gifOfZeroCodes(QSize screen, QSize frame, int dataBytes, bool interlaced);

// A frame of `frame` pixels (palette: red, green, blue, grey) whose LZW codes each name the
// longest string the table can hold: 2 730 pixels a byte, the most LZW expands to. Every pixel
// is red.
QByteArray gifOfLongestStrings(QSize frame, bool interlaced);

struct BmpSpec
{
    int headerSize = 40; // 12 (OS/2 1.x), 16 or 64 (OS/2 2.x), 40, 52, 56, 108, 124
    QSize size;
    bool topDown = false; // a negative height
    int bits = 24;
    int compression = 0; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    // Red, green, blue, alpha: in the header from 52 bytes on; after a 40-byte one with
    // compression 3 (the first three) or 6 (all four).
    std::array<quint32, 4> masks{};
    QList<QRgb> palette; // written as the header's version does
    quint32 colorsUsed = 0; // the header's count of palette entries
    QByteArray pixels; // the pixel data as stored
    quint32 colorSpace = 0; // V4 and V5; 'MBED' with `profile` embeds it
    QByteArray profile;
    int planes = 1;
};

QByteArray bmp(const BmpSpec &spec);

// Rows of values (palette indexes or pixel words), top down, packed at `bits` a pixel with
// every row padded to 4 bytes, in the order a bitmap stores them.
QByteArray packedRows(const QList<QList<quint32>> &rows, int bits, bool topDown = false);

} // namespace fixtures
