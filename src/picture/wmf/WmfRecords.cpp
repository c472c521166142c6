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
const std::vector<quint32> defaultPalette{0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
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

// One record of the file: its function and where its parameters lie.
struct Span
{
    qsizetype at;
    quint32 words;
    quint16 function;
};

// Builds the stream libwmf plays from the file's records, one rule a record function, and
// keeps what the rules need to know: the object table, the palettes, the device context's
// settings and its saves, the map mode and the first window.
class Preparer
{
public:
    Preparer(Metafile &file, quint16 declaredObjects)
        : m_file(file), m_out(file), m_declaredObjects(declaredObjects)
    { }

    // Passes one record on by its rule; an error when the file cannot be played.
    std::optional<ErrorNumber> take(const Span &span);
    void addWords(quint16 function, std::initializer_list<quint16> words)
    {
        m_out.addWords(function, words);
    }
    size_t liveObjects() const { return m_table.size(); }
    // What the header is to say: libwmf makes a table of so many slots.
    quint16 objects() const { return quint16(std::max<size_t>(m_declaredObjects, m_table.size())); }
    quint32 maxRecord() const { return m_out.maxRecord(); }
    QSizeF windowSize() const { return m_windowSize; }

    using Handler = void (Preparer::*)();
    // What becomes of one record function on its way to libwmf.
    struct Rule
    {
        quint16 function;
        // Parameter words libwmf reads without looking at the record's size: a shorter record
        // would have it read past its end, and is dropped. -1: the handler checks.
        int words;
        // The object slot a creation takes; Free for records that create nothing. A creation
        // takes its slot also when it is dropped: later records count on the numbering.
        Slot creates;
        Handler handle;
    };

private:
    // The record at hand.
    quint16 p(quint32 index) const
    {
        return index < m_span.words ? read16(m_file.source, m_span.at + 2 * qsizetype(index))
                                    : quint16(0);
    }
    qint16 sp(quint32 index) const { return qint16(p(index)); }
    void keep(quint16 played = 0xFFFF)
    {
        m_out.add(m_span.function, m_params, quint32(m_span.at), m_span.words, played);
    }
    void recolour(quint32 index);
    Slot slotOf(quint16 index) const
    {
        return index < m_table.size() ? m_table[index] : Slot::Free;
    }
    size_t claim(Slot kind);
    void placeholder();

    // The rules' handlers, in the order of the table.
    void pass() { keep(); }
    void toTheDrawing();
    void setting();
    void colourSetting();
    void pixel();
    void saveDc();
    void restoreDc();
    void mapMode();
    void extent();
    void scaleExtent();
    void createObject();
    void createPen();
    void createBrush();
    void createFont();
    void createPalette();
    void createRegion();
    void createPatternBrush();
    void selectObject();
    void deleteObject();
    void selectPalette();
    void selectClipRegion();
    void regionPaint();
    void regionWithBrush();
    void textOut();
    void extTextOut();
    void poly();
    void polyPolygon();
    void blit();
    void floodFill();

    static const Rule rules[];
    static const Rule *ruleFor(quint16 function);

    Metafile &m_file;
    Builder m_out;
    Span m_span{};
    const Rule *m_rule = nullptr;
    QByteArray m_params; // of the record at hand, as rewritten so far
    std::optional<ErrorNumber> m_error;

    quint16 m_declaredObjects = 0;
    std::vector<Slot> m_table;
    std::vector<int> m_regionRecord; // per slot: the CreateRegion record in it
    std::vector<std::vector<quint32>> m_palettes; // per slot
    std::vector<quint32> m_palette = defaultPalette;
    // What libwmf forgets on SaveDC: it starts the saved-to state afresh, where Windows keeps
    // these. They are stated again after each SaveDC, each only with the words it is read by,
    // so that a save costs the same whatever the file's records hold.
    std::map<quint16, QByteArray> m_settings; // by function
    std::vector<std::map<quint16, QByteArray>> m_savedSettings;
    int m_mapMode = 1;
    QSizeF m_windowSize;
};

// Record functions not here are dropped: escapes, palettes' animation and unknown records, which
// libwmf draws none of.
const Preparer::Rule Preparer::rules[] = {
        // Drawing, passed on whole.
        {MoveTo, 2, Slot::Free, &Preparer::pass},
        {LineTo, 2, Slot::Free, &Preparer::pass},
        {Ellipse, 4, Slot::Free, &Preparer::pass},
        {Rectangle, 4, Slot::Free, &Preparer::pass},
        {RoundRect, 6, Slot::Free, &Preparer::pass},
        {PatBlt, 6, Slot::Free, &Preparer::pass},
        {Arc, 8, Slot::Free, &Preparer::pass},
        {Pie, 8, Slot::Free, &Preparer::pass},
        {Chord, 8, Slot::Free, &Preparer::pass},
        {SetPixel, 4, Slot::Free, &Preparer::pixel},
        {Polyline, -1, Slot::Free, &Preparer::poly},
        {Polygon, -1, Slot::Free, &Preparer::poly},
        {PolyPolygon, -1, Slot::Free, &Preparer::polyPolygon},
        {TextOut, -1, Slot::Free, &Preparer::textOut},
        {ExtTextOut, -1, Slot::Free, &Preparer::extTextOut},
        {DibBitBlt, 8, Slot::Free, &Preparer::pass},
        {SetDibToDev, 9, Slot::Free, &Preparer::pass},
        {DibStretchBlt, 10, Slot::Free, &Preparer::pass},
        {StretchDib, 11, Slot::Free, &Preparer::pass},
        {BitBlt, -1, Slot::Free, &Preparer::blit},
        {StretchBlt, -1, Slot::Free, &Preparer::blit},
        {FloodFill, 4, Slot::Free, &Preparer::floodFill},
        {ExtFloodFill, 5, Slot::Free, &Preparer::floodFill},
        // The window and viewport.
        {SetMapMode, 1, Slot::Free, &Preparer::mapMode},
        {SetWindowOrg, 2, Slot::Free, &Preparer::pass},
        {SetViewportOrg, 2, Slot::Free, &Preparer::pass},
        {OffsetWindowOrg, 2, Slot::Free, &Preparer::pass},
        {OffsetViewportOrg, 2, Slot::Free, &Preparer::pass},
        {SetWindowExt, 2, Slot::Free, &Preparer::extent},
        {SetViewportExt, 2, Slot::Free, &Preparer::extent},
        {ScaleWindowExt, 4, Slot::Free, &Preparer::scaleExtent},
        {ScaleViewportExt, 4, Slot::Free, &Preparer::scaleExtent},
        // The device context's settings and its saves.
        {SetBkColor, 2, Slot::Free, &Preparer::colourSetting},
        {SetTextColor, 2, Slot::Free, &Preparer::colourSetting},
        {SetTextAlign, 1, Slot::Free, &Preparer::setting},
        {SetBkMode, 1, Slot::Free, &Preparer::setting},
        {SetPolyFillMode, 1, Slot::Free, &Preparer::setting},
        {SetRop2, 1, Slot::Free, &Preparer::setting},
        {SetTextCharExtra, 1, Slot::Free, &Preparer::setting},
        {SetTextJustification, 2, Slot::Free, &Preparer::pass},
        {SaveDc, 0, Slot::Free, &Preparer::saveDc},
        {RestoreDc, -1, Slot::Free, &Preparer::restoreDc},
        // Objects.
        {CreatePenIndirect, 5, Slot::Pen, &Preparer::createPen},
        {CreateBrushIndirect, 4, Slot::Brush, &Preparer::createBrush},
        {DibCreatePatternBrush, 2, Slot::Brush, &Preparer::createObject},
        {CreatePatternBrush, -1, Slot::Brush, &Preparer::createPatternBrush},
        {CreateFontIndirect, 9, Slot::Font, &Preparer::createFont},
        {CreatePalette, 0, Slot::Other, &Preparer::createPalette},
        {CreateRegion, -1, Slot::Region, &Preparer::createRegion},
        {SelectObject, 1, Slot::Free, &Preparer::selectObject},
        {DeleteObject, 1, Slot::Free, &Preparer::deleteObject},
        {SelectPalette, 1, Slot::Free, &Preparer::selectPalette},
        // Regions and clipping.
        {SelectClipRegion, 1, Slot::Free, &Preparer::selectClipRegion},
        {ExcludeClipRect, 4, Slot::Free, &Preparer::toTheDrawing},
        {IntersectClipRect, 4, Slot::Free, &Preparer::toTheDrawing},
        {OffsetClipRgn, 2, Slot::Free, &Preparer::toTheDrawing},
        {InvertRegion, 1, Slot::Free, &Preparer::regionPaint},
        {PaintRegion, 1, Slot::Free, &Preparer::regionPaint},
        {FillRegion, 2, Slot::Free, &Preparer::regionWithBrush},
        {FrameRegion, 4, Slot::Free, &Preparer::regionWithBrush},
};

const Preparer::Rule *Preparer::ruleFor(quint16 function)
{
    const auto *it = std::find_if(std::begin(rules), std::end(rules),
                                  [function](const Rule &r) { return r.function == function; });
    return it == std::end(rules) ? nullptr : it;
}

std::optional<ErrorNumber> Preparer::take(const Span &span)
{
    if (m_table.size() > size_t(maxObjects))
        return ErrorNumber::OutOfMemory; // libwmf looks through them all for a free slot

    m_rule = ruleFor(span.function);
    if (!m_rule)
        return std::nullopt;
    m_span = span;
    m_params = m_file.source.mid(span.at, qsizetype(span.words) * 2);
    if (m_rule->words >= 0 && span.words < quint32(m_rule->words)) {
        if (m_rule->creates != Slot::Free)
            placeholder();
        return std::nullopt;
    }
    (this->*m_rule->handle)();
    return m_error;
}

// libwmf takes every colour as RGB; one given as a palette index is looked up here.
void Preparer::recolour(quint32 index)
{
    if (m_span.words < index + 2 || p(index + 1) >> 8 == 0)
        return;
    quint32 r = p(index) & 0xFF, g = p(index) >> 8, b = p(index + 1) & 0xFF;
    if (p(index + 1) >> 8 == 1) { // an index into the palette in use, 0xRRGGBB each
        const quint32 entry = p(index);
        const quint32 rgb = entry < m_palette.size() ? m_palette[entry] : 0;
        r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    }
    put16(m_params, 2 * qsizetype(index), quint16(r | g << 8));
    put16(m_params, 2 * qsizetype(index) + 2, quint16(b));
}

size_t Preparer::claim(Slot kind)
{
    auto it = std::find(m_table.begin(), m_table.end(), Slot::Free);
    if (it == m_table.end())
        it = m_table.insert(m_table.end(), Slot::Free);
    *it = kind;
    const size_t slot = size_t(it - m_table.begin());
    m_regionRecord.resize(m_table.size(), -1);
    m_palettes.resize(m_table.size());
    m_regionRecord[slot] = -1;
    m_palettes[slot].clear();
    return slot;
}

// An object libwmf could not make keeps its slot as an empty palette.
void Preparer::placeholder()
{
    m_out.addWords(CreatePalette, {}, quint32(m_span.at), m_span.words);
    claim(Slot::Other);
}

// The drawing clips by the records itself. libwmf gets a record it passes over: its clip loses
// excluded rectangles, and its region work takes quadratic time.
void Preparer::toTheDrawing()
{
    keep(Escape);
}

void Preparer::setting()
{
    keep();
    m_settings[m_span.function] = m_params.left(2 * qsizetype(m_rule->words));
}

void Preparer::colourSetting()
{
    recolour(0);
    setting();
}

void Preparer::pixel()
{
    recolour(0);
    keep();
}

void Preparer::saveDc()
{
    if (m_savedSettings.size() >= size_t(maxSavedDcs)) {
        m_error = ErrorNumber::InvalidPicture;
        return;
    }
    keep();
    m_savedSettings.push_back(m_settings);
    for (const auto &[function, words] : m_settings)
        m_out.add(function, words, quint32(m_span.at), 0);
}

// libwmf restores one level whatever the record asks; Windows can restore several, and ignores
// a restore of what was never saved.
void Preparer::restoreDc()
{
    const int depth = int(m_savedSettings.size());
    const int wanted = m_span.words > 0 ? sp(0) : -1;
    const int levels = wanted < 0 ? std::min(-wanted, depth)
                                  : (wanted > 0 && wanted <= depth ? depth - wanted + 1 : 0);
    for (int i = 0; i < levels; ++i) {
        m_out.addWords(RestoreDc, {0xFFFF}, quint32(m_span.at), m_span.words);
        m_settings = std::move(m_savedSettings.back());
        m_savedSettings.pop_back();
    }
}

void Preparer::mapMode()
{
    if (p(0) >= 1 && p(0) <= 8) { // Windows refuses any other mode
        m_mapMode = p(0);
        keep();
    }
}

void Preparer::extent()
{
    if (p(0) == 0 || p(1) == 0) // Windows refuses an empty extent
        return;
    if (m_span.function == SetWindowExt && m_windowSize.isEmpty())
        m_windowSize = QSizeF(std::abs(sp(1)), std::abs(sp(0))) * unitPixels(m_mapMode);
    keep();
}

void Preparer::scaleExtent()
{
    if (p(0) != 0 && p(2) != 0) // libwmf divides by them
        keep();
}

void Preparer::createObject()
{
    keep();
    claim(m_rule->creates);
}

void Preparer::createPen()
{
    recolour(3);
    createObject();
}

void Preparer::createBrush()
{
    recolour(1);
    createObject();
}

void Preparer::createFont()
{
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
    const QByteArray name = m_params.mid(18, 32);
    font.face = name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
    createObject();
    m_file.records.back().font = int(m_file.fonts.size());
    m_file.fonts.push_back(std::move(font));
}

void Preparer::createPalette()
{
    keep();
    std::vector<quint32> &palette = m_palettes[claim(Slot::Other)];
    // Entries of red, green, blue and flags.
    for (quint32 i = 0; i < p(1) && 3 + 2 * i < m_span.words; ++i) {
        const quint32 rg = p(2 + 2 * i), b = p(3 + 2 * i) & 0xFF;
        palette.push_back((rg & 0xFF) << 16 | (rg & 0xFF00) | b);
    }
}

void Preparer::createRegion()
{
    if (!regionFits(m_file.source, m_span.at, m_span.words)) {
        placeholder();
        return;
    }
    keep();
    m_regionRecord[claim(Slot::Region)] = int(m_file.records.size()) - 1;
}

// An old-style bitmap brush libwmf does not know: a grey one keeps the slot.
void Preparer::createPatternBrush()
{
    m_out.addWords(CreateBrushIndirect, {0, 0x8080, 0x0080, 0}, quint32(m_span.at), m_span.words);
    claim(Slot::Brush);
}

void Preparer::selectObject()
{
    if (slotOf(p(0)) != Slot::Free && slotOf(p(0)) != Slot::Region)
        keep();
}

void Preparer::deleteObject()
{
    if (p(0) < m_table.size()) {
        keep();
        m_table[p(0)] = Slot::Free;
    }
}

void Preparer::selectPalette()
{
    if (p(0) < m_palettes.size() && !m_palettes[p(0)].empty())
        m_palette = m_palettes[p(0)];
}

// The drawing clips by the region's own record; libwmf passes over what it gets.
void Preparer::selectClipRegion()
{
    if (slotOf(p(0)) == Slot::Region) {
        keep(Escape);
        m_file.records.back().region = m_regionRecord[p(0)];
    }
}

void Preparer::regionPaint()
{
    if (slotOf(p(0)) == Slot::Region)
        keep();
}

void Preparer::regionWithBrush()
{
    if (slotOf(p(0)) == Slot::Region && slotOf(p(1)) == Slot::Brush)
        keep();
}

void Preparer::textOut()
{
    const quint32 length = p(0);
    if (length > 0 && m_span.words >= 1 + (length + 1) / 2 + 2)
        keep();
}

// libwmf takes any option as the sign of a rectangle, and draws nothing for an empty string,
// which files use to fill a rectangle; it gets the options that matter and a blank to draw,
// while the drawing reads the file's own record.
void Preparer::extTextOut()
{
    if (m_span.words < 4)
        return;
    const quint32 length = p(2);
    const quint16 options = p(3);
    const bool hasRect = options & (etoOpaque | etoClipped);
    const quint32 fixed = hasRect ? 8 : 4;
    if (m_span.words < fixed + (length + 1) / 2)
        return;
    put16(m_params, 6, hasRect ? options & (etoOpaque | etoClipped) : 0);
    if (length == 0) {
        if (!(options & etoOpaque))
            return;
        m_params = m_params.left(qsizetype(fixed) * 2);
        put16(m_params, 4, 1);
        m_params.append(" ", 1).append('\0');
    }
    keep();
}

void Preparer::poly()
{
    if (m_span.words >= 1 && p(0) >= 1 && m_span.words >= 1 + 2 * quint32(p(0)))
        keep();
}

// libwmf leaks four blocks for each of these while it scans, and its every free then walks them
// all. It gets a triangle over the same extent to measure; the drawing reads the file's record.
void Preparer::polyPolygon()
{
    const quint32 polygons = p(0);
    if (polygons == 0 || m_span.words < 1 + polygons)
        return;
    quint64 points = 0;
    for (quint32 i = 0; i < polygons; ++i)
        points += p(1 + i);
    if (points == 0 || m_span.words < 1 + polygons + 2 * points)
        return;
    int left = 32767, top = 32767, right = -32768, bottom = -32768;
    for (quint32 i = 0; i < points; ++i) {
        const int x = sp(1 + polygons + 2 * i), y = sp(2 + polygons + 2 * i);
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    m_params = QByteArray(14, '\0');
    put16(m_params, 0, 3);
    for (int i = 0; const auto &[x, y] :
                    {std::pair(left, top), std::pair(right, bottom), std::pair(left, bottom)}) {
        put16(m_params, 2 + 4 * i, quint16(x));
        put16(m_params, 4 + 4 * i++, quint16(y));
    }
    keep(Polygon);
}

// libwmf draws neither old-style blit. It gets a PatBlt over the destination, which it measures
// and hands on with the device context; the drawing reads the file's record for the bitmap.
void Preparer::blit()
{
    // Words of the form without a bitmap, which has one reserved word before the destination.
    const quint32 bare = m_span.function >> 8;
    const bool withBitmap = m_span.words != bare;
    if (m_span.words < bare || (withBitmap && m_span.words < bitmap16At(m_span.function) + 5))
        return;
    const quint32 dest = withBitmap ? bare - 5 : bare - 4; // height, width, top, left
    const int h = sp(dest), w = sp(dest + 1), y = sp(dest + 2), x = sp(dest + 3);
    const auto clamped = [](int v) { return quint16(std::clamp(v, -32768, 32767)); };
    m_params = QByteArray(12, '\0');
    put16(m_params, 0, p(0));
    put16(m_params, 2, p(1));
    put16(m_params, 4, clamped(std::abs(h)));
    put16(m_params, 6, clamped(std::abs(w)));
    put16(m_params, 8, clamped(std::min(y, y + h)));
    put16(m_params, 10, clamped(std::min(x, x + w)));
    keep(PatBlt);
}

// libwmf reads FloodFill as if it had ExtFloodFill's mode word first, and some writers (libUEMF)
// write it so: it gets that form, with the border mode FloodFill means, and the colour and the
// point from the last four words, where they are in either form.
void Preparer::floodFill()
{
    if (m_span.function == FloodFill) {
        const quint32 colour = m_span.words - 4;
        recolour(colour);
        m_params = QByteArray(2, '\0') + m_params.mid(2 * qsizetype(colour), 8);
    } else {
        recolour(1);
    }
    keep(ExtFloodFill);
}

} // namespace

quint32 bitmap16At(quint16 function)
{
    return (function >> 8) - 1;
}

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

bool hasFloodFills(const Metafile &file)
{
    return std::any_of(file.records.begin(), file.records.end(), [](const Record &r) {
        return r.function == FloodFill || r.function == ExtFloodFill;
    });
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
    if (in.size() >= 4 && read32(in, 0) == placeableKey) {
        if (in.size() < placeableBytes + headerBytes)
            return fail(ErrorNumber::InvalidPicture);
        const auto s16 = [&](qsizetype at) { return int(qint16(read16(in, at))); };
        const int left = s16(6), top = s16(8), right = s16(10), bottom = s16(12);
        const int unitsPerInch = read16(in, 14);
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
    Preparer out(m, read16(in, start + 10));
    if (m.placeable) {
        // Windows plays a placeable file with its bounds as the window; the file's own window
        // records then take over.
        out.addWords(SetWindowOrg, {quint16(bounds.top()), quint16(bounds.left())});
        out.addWords(SetWindowExt, {quint16(bounds.height()), quint16(bounds.width())});
    }
    for (const Span &span : spans) {
        if (const std::optional<ErrorNumber> error = out.take(span))
            return fail(*error);
    }
    out.addWords(EofRecord, {});
    m.records.pop_back(); // the end record is never looked up

    // A header that matches the stream: real files often get the sizes wrong, and libwmf
    // allocates by them.
    const qsizetype h = start;
    put16(m.stream, h, 1);
    put32(m.stream, h + 6, quint32((m.stream.size() - start) / 2));
    put16(m.stream, h + 10, out.objects());
    put32(m.stream, h + 12, out.maxRecord());
    put16(m.stream, h + 16, 0);
    if (out.liveObjects() > size_t(maxObjects))
        return fail(ErrorNumber::OutOfMemory);

    // A plain metafile has no size of its own. Its window is taken in pixels at 96 to the inch,
    // or in the physical unit its map mode names: the unit MM_TEXT means on a 96-dpi screen,
    // and how LibreOffice sizes such files (a window of 443 x 182 opens as 11.72 x 4.81 cm).
    if (!m.placeable)
        m.size = out.windowSize();
    return m;
}

} // namespace picture::wmf
