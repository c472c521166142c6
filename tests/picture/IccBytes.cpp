#include "IccBytes.h"

#include <QList>
#include <QtEndian>

#include <cstring>

namespace iccbytes {

namespace {

void put32(QByteArray &bytes, quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    bytes.append(b, 4);
}

void put16(QByteArray &bytes, quint16 value)
{
    char b[2];
    qToBigEndian(value, b);
    bytes.append(b, 2);
}

void putFloat(QByteArray &bytes, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    put32(bytes, bits);
}

void setAt(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

constexpr quint32 sig(const char (&s)[5])
{
    return quint32(uchar(s[0])) << 24 | quint32(uchar(s[1])) << 16 | quint32(uchar(s[2])) << 8
            | quint32(uchar(s[3]));
}

// A 'matf' element of `in` to `out` channels: half of each input to the output of its index.
QByteArray matrix(int in, int out)
{
    QByteArray e;
    put32(e, sig("matf"));
    put32(e, 0);
    put16(e, quint16(in));
    put16(e, quint16(out));
    for (int o = 0; o < out; ++o)
        for (int i = 0; i < in; ++i)
            putFloat(e, i == o ? 0.5F : 0.0F);
    for (int o = 0; o < out; ++o)
        putFloat(e, 0.0F);
    return e;
}

// A 'clut' element of 3 to 3 channels over `grid` points a side, each the identity.
QByteArray table(int grid)
{
    QByteArray e;
    put32(e, sig("clut"));
    put32(e, 0);
    put16(e, 3);
    put16(e, 3);
    QByteArray points(16, '\0');
    points[0] = points[1] = points[2] = char(grid);
    e += points;
    e.reserve(e.size() + qsizetype(grid) * grid * grid * 12);
    for (int r = 0; r < grid; ++r)
        for (int g = 0; g < grid; ++g)
            for (int b = 0; b < grid; ++b)
                for (const int v : {r, g, b})
                    putFloat(e, float(v) / float(grid - 1));
    return e;
}

// An 'mpet' tag: a first element of `in` channels, then `stages - 1` entries naming one 3 to 3
// element (`shared`, or a matrix).
QByteArray multiProcess(int in, int stages, const QByteArray &shared = {})
{
    const QByteArray first = matrix(in, 3);
    const QByteArray rest = shared.isEmpty() ? matrix(3, 3) : shared;
    QByteArray tag;
    put32(tag, sig("mpet"));
    put32(tag, 0);
    put16(tag, quint16(in));
    put16(tag, 3);
    put32(tag, quint32(stages));
    const auto table = quint32(16 + 8 * stages);
    put32(tag, table);
    put32(tag, quint32(first.size()));
    for (int i = 1; i < stages; ++i) {
        put32(tag, table + quint32(first.size()));
        put32(tag, quint32(rest.size()));
    }
    return tag + first + rest;
}

// An 'mBA ' tag of three identity curves alone: what makes lcms count the profile usable as an
// output at all.
QByteArray identityCurves()
{
    QByteArray tag;
    put32(tag, sig("mBA "));
    put32(tag, 0);
    tag += char(3);
    tag += char(3);
    put16(tag, 0);
    put32(tag, 32); // the B curves, right after the offsets
    for (int i = 0; i < 4; ++i)
        put32(tag, 0); // no matrix, M curves, CLUT or A curves
    for (int c = 0; c < 3; ++c) {
        put32(tag, sig("para"));
        put32(tag, 0);
        put16(tag, 0); // Y = X^g
        put16(tag, 0);
        put32(tag, 0x10000); // g = 1
    }
    return tag;
}

} // namespace

namespace {

QByteArray profileOf(Role role, int stages, const QByteArray &shared)
{
    struct Tag
    {
        quint32 signature;
        QByteArray bytes;
    };
    QList<Tag> tags;
    if (role == Role::RgbDisplay) {
        tags.append({sig("B2D0"), multiProcess(3, stages)});
        tags.append({sig("B2A0"), identityCurves()});
    } else {
        tags.append({sig("D2B0"), multiProcess(role == Role::CmykInput ? 4 : 3, stages, shared)});
    }

    QByteArray header(128, '\0');
    setAt(header, 8, 0x04300000); // version 4.3
    setAt(header, 12, role == Role::CmykInput ? sig("prtr") : sig("mntr"));
    setAt(header, 16, role == Role::CmykInput ? sig("CMYK") : sig("RGB "));
    setAt(header, 20, sig("XYZ "));
    setAt(header, 36, sig("acsp"));
    setAt(header, 68, 0x0000F6D6); // D50
    setAt(header, 72, 0x00010000);
    setAt(header, 76, 0x0000D32D);

    QByteArray directory;
    put32(directory, quint32(tags.size()));
    QByteArray data;
    auto at = quint32(128 + 4 + 12 * tags.size());
    for (const Tag &tag : tags) {
        put32(directory, tag.signature);
        put32(directory, at + quint32(data.size()));
        put32(directory, quint32(tag.bytes.size()));
        data += tag.bytes;
        while (data.size() % 4)
            data += '\0';
    }
    QByteArray profile = header + directory + data;
    setAt(profile, 0, quint32(profile.size()));
    return profile;
}

} // namespace

QByteArray longPipeline(Role role, int stages)
{
    return profileOf(role, stages, {});
}

QByteArray sharedTables(int stages, int grid)
{
    return profileOf(Role::RgbInput, stages, table(grid));
}

} // namespace iccbytes
