#include "picture/wmf/WmfRecords.h"

#include "picture/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace picture::wmf {

namespace {

constexpr quint32 placeableKey = 0x9AC6CDD7;
constexpr int placeableBytes = 22;
constexpr int headerBytes = 18;
constexpr quint16 etoOpaque = 0x0002;
constexpr quint16 etoClipped = 0x0004;

quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8);
}

quint32 read32(const QByteArray &bytes, qsizetype at)
{
    return read16(bytes, at) | quint32(read16(bytes, at + 2)) << 16;
}

void put16(QByteArray &bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void put32(QByteArray &bytes, qsizetype at, quint32 value)
{
    put16(bytes, at, quint16(value & 0xFFFF));
    put16(bytes, at + 2, quint16(value >> 16));
}

// What an object slot holds, as far as libwmf's checks care.
enum class Slot { Free, Pen, Brush, Font, Region, Other };

// Parameters libwmf reads from each fixed-size record; a shorter record would have it read past
// the record's end.
int wordsRead(quint16 function)
{
    switch (function) {
    case SaveDc:
    case CreatePalette:
        return 0;
    case SetBkMode:
    case SetMapMode:
    case SetRop2:
    case SetPolyFillMode:
    case SetTextCharExtra:
    case SetTextJustification:
    case SetTextAlign:
    case SelectObject:
    case DeleteObject:
    case SelectClipRegion:
    case InvertRegion:
    case PaintRegion:
        return 1;
    case SetBkColor:
    case SetTextColor:
    case SetWindowOrg:
    case SetWindowExt:
    case SetViewportOrg:
    case SetViewportExt:
    case OffsetWindowOrg:
    case OffsetViewportOrg:
    case MoveTo:
    case LineTo:
    case OffsetClipRgn:
    case FillRegion:
    case DibCreatePatternBrush:
        return 2;
    case ScaleWindowExt:
    case ScaleViewportExt:
    case Ellipse:
    case Rectangle:
    case ExcludeClipRect:
    case IntersectClipRect:
    case SetPixel:
    case FrameRegion:
    case CreateBrushIndirect:
        return 4;
    case CreatePenIndirect:
        return 5;
    case RoundRect:
    case PatBlt:
        return 6;
    case Arc:
    case Pie:
    case Chord:
    case DibBitBlt:
        return 8;
    case CreateFontIndirect:
    case SetDibToDev:
        return 9;
    case DibStretchBlt:
        return 10;
    case StretchDib:
        return 11;
    default:
        return -1; // variable length, or not played
    }
}

// Whether a CreateRegion record holds the scans libwmf walks through, each within the record,
// and few enough pieces: libwmf unites them one at a time, in quadratic time.
bool regionFits(const QByteArray &bytes, qsizetype params, quint32 words)
{
    constexpr quint32 mostPieces = 4096;
    quint32 pieces = 0;
    const auto at = [&](quint32 index) { return read16(bytes, params + 2 * qsizetype(index)); };
    if (words < 6)
        return false;
    const quint32 scans = at(5);
    quint32 start = 11;
    for (quint32 scan = 0; scan < scans; ++scan) {
        if (start >= words)
            return false;
        const quint32 count = at(start);
        if (count % 2 != 0 || start + count + 3 >= words || at(start + count + 3) != count)
            return false;
        pieces += count / 2;
        if (pieces > mostPieces)
            return false;
        start += count + 4;
    }
    return true;
}

class Builder
{
public:
    explicit Builder(Metafile &m) : m_file(m) { }

    // Appends a record whose parameters are `params` (already in file order), remembering
    // where the file had it.
    void add(quint16 function, const QByteArray &params, quint32 source, quint32 words,
             quint16 played = 0xFFFF)
    {
        const quint32 size = 3 + quint32(params.size() / 2);
        const qsizetype at = m_file.stream.size();
        m_file.stream.resize(at + 6);
        put32(m_file.stream, at, size);
        put16(m_file.stream, at + 4, played == 0xFFFF ? function : played);
        m_file.stream.append(params);
        m_maxRecord = std::max(m_maxRecord, size);
        Record record;
        record.end = quint32(m_file.stream.size());
        record.source = source;
        record.words = words;
        record.function = function;
        m_file.records.push_back(record);
    }
    void addWords(quint16 function, std::initializer_list<quint16> words, quint32 source = 0,
                  quint32 sourceWords = 0)
    {
        QByteArray params(qsizetype(words.size()) * 2, '\0');
        qsizetype at = 0;
        for (quint16 word : words) {
            put16(params, at, word);
            at += 2;
        }
        add(function, params, source, sourceWords);
    }
    quint32 maxRecord() const { return m_maxRecord; }

private:
    Metafile &m_file;
    quint32 m_maxRecord = 3;
};

// Windows' default palette (0xRRGGBB), for colours given by palette index before a palette is
// selected.
const std::vector<quint32> defaultPalette {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                           0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                           0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                           0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The size of one logical unit in pixels at 96 per inch, for a plain metafile's window.
double unitPixels(int mapMode)
{
    switch (mapMode) {
    case 2: // MM_LOMETRIC
        return 96.0 / 254.0;
    case 3: // MM_HIMETRIC
        return 96.0 / 2540.0;
    case 4: // MM_LOENGLISH
        return 0.96;
    case 5: // MM_HIENGLISH
        return 0.096;
    case 6: // MM_TWIPS
        return 96.0 / 1440.0;
    default: // MM_TEXT and the scalable modes: a unit is a device pixel
        return 1.0;
    }
}

} // namespace

const Record *Metafile::recordEndingAt(quint32 end) const
{
    const auto it = std::lower_bound(records.begin(), records.end(), end,
                                     [](const Record &r, quint32 e) { return r.end < e; });
    return it != records.end() && it->end == end ? &*it : nullptr;
}

qint16 Metafile::param(const Record &record, quint32 index) const
{
    if (index >= record.words)
        return 0;
    return qint16(read16(source, qsizetype(record.source) + 2 * qsizetype(index)));
}

Metafile prepare(QByteArray bytes)
{
    Metafile m;
    m.source = std::move(bytes);
    const QByteArray &in = m.source;
    const auto fail = [&m](ErrorNumber error) {
        m.error = error;
        m.stream.clear();
        m.records.clear();
        return std::move(m);
    };

    qsizetype start = 0;
    QRect bounds;
    int unitsPerInch = 0;
    if (in.size() >= 4 && read32(in, 0) == placeableKey) {
        if (in.size() < placeableBytes + headerBytes)
            return fail(ErrorNumber::InvalidPicture);
        const auto s16 = [&](qsizetype at) { return int(qint16(read16(in, at))); };
        const int left = s16(6), top = s16(8), right = s16(10), bottom = s16(12);
        unitsPerInch = read16(in, 14);
        if (unitsPerInch == 0 || left == right || top == bottom)
            return fail(ErrorNumber::InvalidPicture);
        bounds = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                       QSize(std::abs(right - left), std::abs(bottom - top)));
        m.placeable = true;
        m.size =
                QSizeF(bounds.width() * 96.0 / unitsPerInch, bounds.height() * 96.0 / unitsPerInch);
        start = placeableBytes;
    }
    if (in.size() < start + headerBytes)
        return fail(ErrorNumber::InvalidPicture);
    const quint16 type = read16(in, start);
    if ((type != 1 && type != 2) || read16(in, start + 2) != 9)
        return fail(ErrorNumber::InvalidPicture);

    // Walks the records first: a file that breaks off anywhere is not played at all.
    struct Span
    {
        qsizetype at;
        quint32 words;
        quint16 function;
    };
    std::vector<Span> spans;
    qsizetype at = start + headerBytes;
    bool ended = false;
    while (at + 6 <= in.size()) {
        const quint32 size = read32(in, at);
        const quint16 function = read16(in, at + 4);
        if (function == EofRecord) {
            ended = true;
            break;
        }
        if (size < 3 || qint64(size) * 2 > in.size() - at)
            return fail(ErrorNumber::InvalidPicture);
        if (spans.size() >= size_t(maxRecords))
            return fail(ErrorNumber::OutOfMemory);
        spans.push_back({at + 6, size - 3, function});
        at += qsizetype(size) * 2;
    }
    if (!ended)
        return fail(ErrorNumber::InvalidPicture);

    m.stream = in.mid(0, start + headerBytes);
    Builder out(m);
    if (m.placeable) {
        // Windows plays a placeable file with its bounds as the window; the file's own window
        // records then take over.
        out.addWords(SetWindowOrg, {quint16(bounds.top()), quint16(bounds.left())});
        out.addWords(SetWindowExt, {quint16(bounds.height()), quint16(bounds.width())});
    }

    std::vector<Slot> table;
    std::vector<int> regionRecord; // per slot: the CreateRegion record in it
    std::vector<std::vector<quint32>> palettes; // per slot
    std::vector<quint32> palette = defaultPalette;
    const auto claim = [&table](Slot kind) {
        auto it = std::find(table.begin(), table.end(), Slot::Free);
        if (it == table.end())
            it = table.insert(table.end(), Slot::Free);
        *it = kind;
        return size_t(it - table.begin());
    };
    const quint16 declaredObjects = read16(in, start + 10);
    const auto slotOf = [&table](quint16 index) {
        return index < table.size() ? table[index] : Slot::Free;
    };
    // What libwmf forgets on SaveDC: it starts the saved-to state afresh, where Windows keeps
    // these. They are stated again after each SaveDC.
    struct DcState
    {
        std::map<quint16, QByteArray> settings; // by function: the record's parameters
    };
    DcState dc;
    std::vector<DcState> savedDcs;
    int depth = 0;
    int mapMode = 1;
    QSizeF windowSize;

    for (const Span &span : spans) {
        if (table.size() > size_t(maxObjects))
            return fail(ErrorNumber::OutOfMemory);
        const auto p = [&](quint32 index) {
            return index < span.words ? read16(in, span.at + 2 * qsizetype(index)) : quint16(0);
        };
        const auto sp = [&](quint32 index) { return qint16(p(index)); };
        QByteArray params = in.mid(span.at, qsizetype(span.words) * 2);
        // libwmf takes every colour as RGB; one given as a palette index is looked up here.
        const auto recolour = [&](quint32 index) {
            if (span.words < index + 2 || p(index + 1) >> 8 == 0)
                return;
            quint32 r = p(index) & 0xFF, g = p(index) >> 8, b = p(index + 1) & 0xFF;
            if (p(index + 1) >> 8 == 1) { // an index into the palette in use, 0xRRGGBB each
                const quint32 entry = p(index);
                const quint32 rgb = entry < palette.size() ? palette[entry] : 0;
                r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            }
            put16(params, 2 * qsizetype(index), quint16(r | g << 8));
            put16(params, 2 * qsizetype(index) + 2, quint16(b));
        };
        const auto keep = [&] { out.add(span.function, params, quint32(span.at), span.words); };
        const quint32 source = quint32(span.at);
        const int needed = wordsRead(span.function);
        const bool fits = needed >= 0 && span.words >= quint32(needed);

        switch (span.function) {
        case CreatePenIndirect:
        case CreateBrushIndirect:
        case CreateFontIndirect:
        case DibCreatePatternBrush:
        case CreateRegion:
        case CreatePalette:
        case CreatePatternBrush: {
            // Every creation takes a slot, also when libwmf could not make the object:
            // later records count on the numbering.
            const bool region = span.function == CreateRegion;
            if (span.function == CreatePatternBrush) {
                // An old-style bitmap brush libwmf does not know: a grey one keeps the slot.
                out.addWords(CreateBrushIndirect, {0, 0x8080, 0x0080, 0}, source, span.words);
                claim(Slot::Brush);
                break;
            }
            if (region ? !regionFits(in, span.at, span.words) : !fits) {
                out.addWords(CreatePalette, {}, source, span.words);
                claim(Slot::Other);
                break;
            }
            if (span.function == CreatePenIndirect)
                recolour(3);
            else if (span.function == CreateBrushIndirect)
                recolour(1);
            keep();
            if (span.function == CreateFontIndirect) {
                FontRequest font;
                font.height = sp(0);
                font.width = sp(1);
                font.escapement = sp(2);
                font.weight = p(4);
                font.italic = (p(5) & 0xFF) != 0;
                font.underline = (p(5) >> 8) != 0;
                font.strikeOut = (p(6) & 0xFF) != 0;
                font.charset = quint8(p(6) >> 8);
                font.pitchAndFamily = quint8(p(8) >> 8);
                const QByteArray name = params.mid(18, 32);
                font.face = name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
                m.records.back().font = int(m.fonts.size());
                m.fonts.push_back(std::move(font));
            }
            const size_t slot = claim(span.function == CreatePenIndirect            ? Slot::Pen
                                              : span.function == CreateFontIndirect ? Slot::Font
                                              : region                              ? Slot::Region
                                              : span.function == CreatePalette      ? Slot::Other
                                                                                    : Slot::Brush);
            regionRecord.resize(table.size(), -1);
            palettes.resize(table.size());
            regionRecord[slot] = region ? int(m.records.size()) - 1 : -1;
            palettes[slot].clear();
            if (span.function == CreatePalette) {
                // Entries of red, green, blue and flags.
                for (quint32 i = 0; i < p(1) && 3 + 2 * i < span.words; ++i) {
                    const quint32 rg = p(2 + 2 * i), b = p(3 + 2 * i) & 0xFF;
                    palettes[slot].push_back((rg & 0xFF) << 16 | (rg & 0xFF00) | b);
                }
            }
            break;
        }
        case SelectPalette:
            if (span.words >= 1 && p(0) < palettes.size() && !palettes[p(0)].empty())
                palette = palettes[p(0)];
            break;
        case DeleteObject:
            if (fits && p(0) < table.size()) {
                keep();
                table[p(0)] = Slot::Free;
            }
            break;
        case SelectObject:
            if (fits && slotOf(p(0)) != Slot::Free && slotOf(p(0)) != Slot::Region)
                keep();
            break;
        case SelectClipRegion:
            if (fits && slotOf(p(0)) == Slot::Region) {
                out.add(span.function, params, source, span.words, Escape);
                m.records.back().region = regionRecord[p(0)];
            }
            break;
        case ExcludeClipRect:
        case IntersectClipRect:
        case OffsetClipRgn:
            // The drawing clips by the records itself. libwmf gets a record it passes over: its
            // clip loses excluded rectangles, and its region work takes quadratic time.
            if (fits)
                out.add(span.function, params, source, span.words, Escape);
            break;
        case InvertRegion:
        case PaintRegion:
            if (fits && slotOf(p(0)) == Slot::Region)
                keep();
            break;
        case FillRegion:
        case FrameRegion:
            if (fits && slotOf(p(0)) == Slot::Region && slotOf(p(1)) == Slot::Brush)
                keep();
            break;
        case SaveDc:
            if (++depth > maxSavedDcs)
                return fail(ErrorNumber::InvalidPicture);
            keep();
            savedDcs.push_back(dc);
            for (const auto &[function, words] : dc.settings)
                out.add(function, words, source, 0);
            break;
        case RestoreDc: {
            // libwmf restores one level whatever the record asks; Windows can restore several,
            // and ignores a restore of what was never saved.
            const int wanted = span.words > 0 ? sp(0) : -1;
            const int levels = wanted < 0
                    ? std::min(-wanted, depth)
                    : (wanted > 0 && wanted <= depth ? depth - wanted + 1 : 0);
            for (int i = 0; i < levels; ++i) {
                out.addWords(RestoreDc, {0xFFFF}, source, span.words);
                dc = savedDcs.back();
                savedDcs.pop_back();
            }
            depth -= levels;
            break;
        }
        case SetMapMode:
            if (fits && p(0) >= 1 && p(0) <= 8) { // Windows refuses any other mode
                mapMode = p(0);
                keep();
            }
            break;
        case SetWindowExt:
        case SetViewportExt:
            if (fits && p(0) != 0 && p(1) != 0) { // Windows refuses an empty extent
                if (span.function == SetWindowExt && windowSize.isEmpty())
                    windowSize = QSizeF(std::abs(sp(1)), std::abs(sp(0))) * unitPixels(mapMode);
                keep();
            }
            break;
        case ScaleWindowExt:
        case ScaleViewportExt:
            if (fits && p(0) != 0 && p(2) != 0)
                keep();
            break;
        case TextOut: {
            const quint32 length = p(0);
            if (length > 0 && span.words >= 1 + (length + 1) / 2 + 2)
                keep();
            break;
        }
        case ExtTextOut: {
            if (span.words < 4)
                break;
            const quint32 length = p(2);
            const quint16 options = p(3);
            const bool hasRect = options & (etoOpaque | etoClipped);
            const quint32 fixed = hasRect ? 8 : 4;
            if (span.words < fixed + (length + 1) / 2)
                break;
            // libwmf takes any option as the sign of a rectangle, and draws nothing for an
            // empty string, which files use to fill a rectangle; it gets the options that
            // matter and a blank to draw, while the drawing reads the file's own record.
            QByteArray patched = params;
            put16(patched, 6, hasRect ? options & (etoOpaque | etoClipped) : 0);
            if (length == 0) {
                if (!(options & etoOpaque))
                    break;
                patched = patched.left(qsizetype(fixed) * 2);
                put16(patched, 4, 1);
                patched.append(" ", 1).append('\0');
            }
            out.add(span.function, patched, source, span.words);
            break;
        }
        case Polyline:
        case Polygon:
            if (span.words >= 1 && p(0) >= 1 && span.words >= 1 + 2 * quint32(p(0)))
                keep();
            break;
        case PolyPolygon: {
            const quint32 polygons = p(0);
            if (polygons == 0 || span.words < 1 + polygons)
                break;
            quint64 points = 0;
            for (quint32 i = 0; i < polygons; ++i)
                points += p(1 + i);
            if (points == 0 || span.words < 1 + polygons + 2 * points)
                break;
            // libwmf leaks four blocks for each of these while it scans, and its every free
            // then walks them all. It gets a triangle over the same extent to measure; the
            // drawing reads the file's record.
            int left = 32767, top = 32767, right = -32768, bottom = -32768;
            for (quint32 i = 0; i < points; ++i) {
                const int x = sp(1 + polygons + 2 * i), y = sp(2 + polygons + 2 * i);
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            QByteArray triangle(14, '\0');
            put16(triangle, 0, 3);
            for (int i = 0; const auto &[x, y] : {std::pair(left, top), std::pair(right, bottom),
                                                  std::pair(left, bottom)}) {
                put16(triangle, 2 + 4 * i, quint16(x));
                put16(triangle, 4 + 4 * i++, quint16(y));
            }
            out.add(span.function, triangle, source, span.words, Polygon);
            break;
        }
        case SetBkColor:
        case SetTextColor:
        case SetPixel:
            if (fits) {
                recolour(0);
                keep();
                if (span.function != SetPixel)
                    dc.settings[span.function] = params;
            }
            break;
        case SetTextAlign:
        case SetBkMode:
        case SetPolyFillMode:
        case SetRop2:
        case SetTextCharExtra:
            if (fits) {
                keep();
                dc.settings[span.function] = params;
            }
            break;
        case SetWindowOrg:
        case SetViewportOrg:
        case OffsetWindowOrg:
        case OffsetViewportOrg:
        case SetTextJustification:
        case MoveTo:
        case LineTo:
        case Ellipse:
        case Rectangle:
        case RoundRect:
        case PatBlt:
        case Arc:
        case Pie:
        case Chord:
        case DibBitBlt:
        case SetDibToDev:
        case DibStretchBlt:
        case StretchDib:
            if (fits)
                keep();
            break;
        default:
            // Escapes, palettes, flood fills, old-style bitmaps and unknown records: libwmf
            // draws none of them.
            break;
        }
    }
    out.addWords(EofRecord, {});
    m.records.pop_back(); // the end record is never looked up

    // A header that matches the stream: real files often get the sizes wrong, and libwmf
    // allocates by them.
    const qsizetype h = start;
    put16(m.stream, h, 1);
    put32(m.stream, h + 6, quint32((m.stream.size() - start) / 2));
    put16(m.stream, h + 10, quint16(std::max<size_t>(declaredObjects, table.size())));
    put32(m.stream, h + 12, out.maxRecord());
    put16(m.stream, h + 16, 0);
    if (table.size() > size_t(maxObjects))
        return fail(ErrorNumber::OutOfMemory);

    // A plain metafile has no size of its own. Its window is taken in pixels at 96 to the inch,
    // or in the physical unit its map mode names: the unit MM_TEXT means on a 96-dpi screen,
    // and how LibreOffice sizes such files (a window of 443 x 182 opens as 11.72 x 4.81 cm).
    if (!m.placeable)
        m.size = windowSize;
    return m;
}

} // namespace picture::wmf
