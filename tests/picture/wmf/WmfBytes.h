/*
 * Assembles a metafile in memory from chained calls. Each record call appends to one byte string
 * in call order, and placeable() fills a separate one; bytes() joins them behind a freshly
 * computed standard header and can be called repeatedly. Objects are numbered as they are created,
 * so the order of pen, brush and font calls decides what select() picks.
 */
#pragma once

#include <QByteArray>
#include <QColor>
#include <QtGlobal>

#include <initializer_list>
#include <vector>

// Builds small metafiles for the tests: a placeable header (or none), the standard header, the
// records given, the end record.
class WmfBytes
{
public:
    WmfBytes &placeable(int left, int top, int right, int bottom, int unitsPerInch)
    {
        // A second call replaces the header instead of adding one.
        m_placeable.clear();
        for (int word : {0xCDD7, 0x9AC6, 0, left, top, right, bottom, unitsPerInch, 0, 0})
            put(m_placeable, word);
        // The checksum is the XOR of the ten words before it. For 0, 0, 1000, 1000, 1000 it is
        // 0x54F9. The uchar casts keep bytes such as 0xD7 from being sign-extended.
        quint16 sum = 0;
        for (int i = 0; i < m_placeable.size(); i += 2)
            sum ^= quint16(uchar(m_placeable[i]) | uchar(m_placeable[i + 1]) << 8);
        put(m_placeable, sum);
        return *this;
    }

    // A record with its parameter words in file order.
    WmfBytes &record(int function, std::initializer_list<int> words)
    {
        // Sizes count 16-bit words, including two for the size and one for the function: four
        // parameters give 7.
        put32(m_records, quint32(3 + words.size()));
        put(m_records, function);
        for (int word : words)
            put(m_records, word);
        return *this;
    }
    WmfBytes &record(int function, const std::vector<int> &words)
    {
        put32(m_records, quint32(3 + words.size()));
        put(m_records, function);
        for (int word : words)
            put(m_records, word);
        return *this;
    }
    // Adds no size or function word, so the caller supplies the whole record, malformed ones
    // included.
    WmfBytes &raw(const QByteArray &bytes)
    {
        m_records.append(bytes);
        return *this;
    }
    // The record for text, with its string padded to whole words.
    WmfBytes &extTextOut(int x, int y, const QByteArray &text, std::initializer_list<int> dx = {})
    {
        QByteArray params;
        // The count is the unpadded length. "abc" is stored as 3 but takes four bytes, so the
        // record is 3 + 12 / 2 = 9 words and any dx starts on a word boundary.
        for (int word : {y, x, int(text.size()), 0})
            put(params, word);
        params.append(text);
        if (text.size() % 2)
            params.append('\0');
        for (int d : dx)
            put(params, d);
        put32(m_records, quint32(3 + params.size() / 2));
        put(m_records, 0x0A32);
        m_records.append(params);
        return *this;
    }
    WmfBytes &font(int height, const QByteArray &face)
    {
        QByteArray params;
        for (int word : {height, 0, 0, 0, 400, 0, 0, 0, 0})
            put(params, word);
        // With its terminator the name takes at most 32 bytes.
        QByteArray name = face.left(31);
        name.append('\0');
        if (name.size() % 2)
            name.append('\0');
        params.append(name);
        put32(m_records, quint32(3 + params.size() / 2));
        put(m_records, 0x02FB);
        m_records.append(params);
        return *this;
    }

    // Parameters are stored last first, hence y before x here and bottom before left in
    // rectangle().
    WmfBytes &windowOrg(int x, int y) { return record(0x020B, {y, x}); }
    WmfBytes &windowExt(int x, int y) { return record(0x020C, {y, x}); }
    WmfBytes &brush(const QColor &c) { return record(0x02FC, {0, rg(c), c.blue(), 0}); }
    WmfBytes &pen(const QColor &c, int width, int style = 0)
    {
        return record(0x02FA, {style, width, 0, rg(c), c.blue()});
    }
    WmfBytes &nullPen() { return pen(Qt::black, 0, 5); }
    WmfBytes &select(int object) { return record(0x012D, {object}); }
    WmfBytes &rectangle(int left, int top, int right, int bottom)
    {
        return record(0x041B, {bottom, right, top, left});
    }
    WmfBytes &textColor(const QColor &c) { return record(0x0209, {rg(c), c.blue()}); }
    WmfBytes &textAlign(int align) { return record(0x012E, {align}); }
    WmfBytes &transparentText() { return record(0x0102, {1}); }

    // Without the end record the size field still matches the records present.
    QByteArray bytes(bool withEnd = true) const
    {
        QByteArray records = m_records;
        if (withEnd)
            records.append(QByteArray::fromHex("030000000000"));
        QByteArray header;
        for (int word : {1, 9, 0x0300})
            put(header, word);
        // Counted in words, without the placeable header: no records but the end gives (18 + 6) /
        // 2 = 12.
        put32(header, quint32((18 + records.size()) / 2));
        put(header, 16); // objects
        put32(header, 64); // largest record
        put(header, 0);
        return m_placeable + header + records;
    }

    // Low byte first, and only the low 16 bits: -5 becomes FB FF.
    static void put(QByteArray &to, int word)
    {
        to.append(char(word & 0xFF)).append(char((word >> 8) & 0xFF));
    }
    static void put32(QByteArray &to, quint32 value)
    {
        put(to, int(value & 0xFFFF));
        put(to, int(value >> 16));
    }

private:
    // Red in the low byte, green in the high one; blue follows as its own word. Red 200 and green
    // 60 give 0x3CC8.
    static int rg(const QColor &c) { return c.red() | c.green() << 8; }

    QByteArray m_placeable;
    QByteArray m_records;
};
