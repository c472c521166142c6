#include "picture/wmf/WmfText.h"

#include "picture/wmf/WmfRecords.h"

#include <QFontDatabase>
#include <QHash>

#include <fontconfig/fontconfig.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace picture::wmf {

namespace {

// The Liberation faces have the same advance widths as Arial, Times New Roman and Courier New, so
// text laid out for those keeps its length. The table in familyFor holds pointers to these
// strings.
const QString sans = QStringLiteral("Liberation Sans");
const QString serif = QStringLiteral("Liberation Serif");
const QString mono = QStringLiteral("Liberation Mono");

// Counts in two places: with an empty face name it means Symbol, and with a face not known here it
// sends the bytes to the private use area in decodeText.
constexpr quint8 symbolCharset = 2;

// The symbol faces whose codes have their own places in Unicode.
enum class Symbols { None, Symbol, Wingdings, Webdings };

// The face name decides before the charset: "Symbol" is decoded as Symbol even under a Western
// charset. Only whole names match, in any case and with outer blanks dropped, so "Wingdings 2"
// gives None.
Symbols symbolsOf(const FontRequest &request)
{
    const QString face = QString::fromLatin1(request.face).trimmed();
    if (face.compare(u"Symbol", Qt::CaseInsensitive) == 0
        || (face.isEmpty() && request.charset == symbolCharset))
        return Symbols::Symbol;
    if (face.compare(u"Wingdings", Qt::CaseInsensitive) == 0)
        return Symbols::Wingdings;
    if (face.compare(u"Webdings", Qt::CaseInsensitive) == 0)
        return Symbols::Webdings;
    return Symbols::None;
}

// A face that has the symbols of Unicode's dingbat and arrow blocks.
const QString symbolFace = QStringLiteral("Symbola");

// The style a face name picks out of its family, as fontconfig matches it: "DejaVu Sans Light"
// is one of the names of DejaVu Sans ExtraLight, whose family Qt knows as "DejaVu Sans" alone.
struct NamedStyle
{
    QString family; // as Qt knows it
    int weight = 400;
    bool italic = false;
    int stretch = 100;
};

std::optional<NamedStyle> matchedStyle(const QString &name)
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return std::nullopt;
    const QByteArray utf8 = name.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(utf8.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    // The first family name is the family's own; a later one that is the name asked for is
    // that of this one style.
    std::optional<NamedStyle> style;
    FcChar8 *value = nullptr;
    QString family;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        const QString each = QString::fromUtf8(reinterpret_cast<const char *>(value));
        if (i == 0)
            family = each;
        else if (each.compare(name, Qt::CaseInsensitive) == 0)
            style.emplace();
    }
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    if (style) {
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        FcPatternGetInteger(match, FC_WIDTH, 0, &width);
        style->family = QFontDatabase::hasFamily(name) ? name : family;
        style->weight = std::clamp(FcWeightToOpenType(weight), 1, 1000);
        style->italic = slant != FC_SLANT_ROMAN;
        style->stretch = std::clamp(width, 1, 4000);
    }
    FcPatternDestroy(match);
    return style;
}

std::optional<NamedStyle> styleNamed(const QString &name)
{
    // A style is named after its family, which Qt knows: asking fontconfig takes milliseconds,
    // and files name many faces that are not here.
    const qsizetype space = name.lastIndexOf(u' ');
    if (space <= 0)
        return std::nullopt;
    bool known = false;
    for (qsizetype end = space; end > 0 && !known; end = name.lastIndexOf(u' ', end - 1))
        known = QFontDatabase::hasFamily(name.left(end));
    if (!known)
        return std::nullopt;
    static std::mutex mutex;
    static QHash<QString, std::optional<NamedStyle>> styles;
    const std::lock_guard lock(mutex);
    auto it = styles.find(name);
    if (it == styles.end()) {
        constexpr qsizetype mostStyles = 256;
        if (styles.size() >= mostStyles)
            styles.clear();
        it = styles.insert(name, matchedStyle(name));
    }
    return *it;
}

// Tries the symbol faces, then an installed face, then known aliases, then the kind of face.
// Wingdings and Webdings come before the installed test because decodeText has already turned
// their codes into Unicode symbols, which a font laid out by its own codes need not have at those
// places.
QString familyFor(const FontRequest &request)
{
    // Keeps its own spelling, as it may be returned as the family; only the copy for the table
    // look-up is lower-cased.
    QString named = QString::fromLatin1(request.face).trimmed();
    if (symbolsOf(request) == Symbols::Wingdings || symbolsOf(request) == Symbols::Webdings)
        return symbolFace;
    // A face that is installed is the face the file names: fontconfig's own list, without
    // its substitutes.
    if (!named.isEmpty() && QFontDatabase::hasFamily(named))
        return named;
    const QString face = named.toLower();
    // The array's size has to equal the number of entries. A spare one would hold null pointers,
    // and an empty face name would match it and dereference the null family.
    static const std::array<std::pair<const char16_t *, const QString *>, 17> known{{
            {u"arial", &sans},
            {u"helvetica", &sans},
            {u"helv", &sans},
            {u"swiss", &sans},
            {u"ms sans serif", &sans},
            {u"microsoft sans serif", &sans},
            {u"arial mt", &sans},
            {u"times new roman", &serif},
            {u"times", &serif},
            {u"tms rmn", &serif},
            {u"ms serif", &serif},
            {u"roman", &serif},
            {u"symbol", &serif}, // its Greek and mathematics are taken from a serif face
            {u"courier new", &mono},
            {u"courier", &mono},
            {u"modern", &mono},
            {u"lucida console", &mono},
    }};
    // Whole names only: "arial narrow" is not "arial" and goes on to the choice by kind below.
    for (const auto &[name, family] : known) {
        if (face == QStringView(name))
            return *family;
    }
    // Faces we lack: one of the same kind, by the family bits and fixed pitch the file gives.
    const int kind = request.pitchAndFamily & 0xF0;
    // The low two bits are the pitch, 1 being fixed, and the high four the family, 0x30 being
    // Modern and 0x10 Roman. Pitch is tested first so that columns stay aligned: 0x11, a fixed
    // Roman face, becomes mono, while 0x12 becomes serif.
    if ((request.pitchAndFamily & 0x03) == 1 || kind == 0x30 || face.contains(u"mono"))
        return mono;
    if (kind == 0x10 || face.contains(u"serif") || face.contains(u"roman"))
        return serif;
    // Swiss, script, decorative and unstated families all end here unless the name said otherwise.
    return sans;
}

// Adobe's Symbol encoding, from 0x20, for the characters that differ from Latin-1.
char16_t symbolChar(uchar c)
{
    // One entry for each code from 0x20 to 0xFF, found by position: 0x61 is index 0x41, the Greek
    // alpha. Leaving one out would shift all that follow and end the table with a null character.
    static constexpr std::array<char16_t, 224> table{
            // 0x20
            u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217',
            u'+', u',', u'\u2212', u'.', u'/',
            // 0x30
            u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=',
            u'>', u'?',
            // 0x40
            u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393',
            u'\u0397', u'\u0399', u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F',
            // 0x50
            u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9',
            u'\u039E', u'\u03A8', u'\u0396', u'[', u'\u2234', u']', u'\u22A5', u'_',
            // 0x60
            u'\u203E', u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3',
            u'\u03B7', u'\u03B9', u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF',
            // 0x70
            u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9',
            u'\u03BE', u'\u03C8', u'\u03B6', u'{', u'|', u'}', u'\u223C', u' ',
            // 0x80 to 0x9F: unused
            u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ',
            u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ', u' ',
            u' ', u' ', u' ', u' ',
            // 0xA0
            u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663',
            u'\u2666', u'\u2665', u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
            // 0xB0
            u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022',
            u'\u00F7', u'\u2260', u'\u2261', u'\u2248', u'\u2026', u'\u23D0', u'\u23AF', u'\u21B5',
            // 0xC0
            u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229',
            u'\u222A', u'\u2283', u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
            // 0xD0
            u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5',
            u'\u00AC', u'\u2227', u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
            // 0xE0
            u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C',
            u'\u239D', u'\u23A1', u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA',
            // 0xF0
            u' ', u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F',
            u'\u23A0', u'\u23A4', u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD', u' '};
    // Control codes pass through unchanged, which also keeps the index from going below zero; a
    // uchar cannot take it past 223.
    return c < 0x20 ? char16_t(c) : table[c - 0x20];
}

// Wingdings by its codes from 0x20, where Unicode has the same symbols; the rest are drawn as
// a white square, so that a missing symbol shows as one.
char16_t wingdingsChar(uchar c)
{
    // Indexed like Symbol's table: 0xFC is index 0xDC, the check mark U+2713.
    static constexpr std::array<char16_t, 224> table{
            // 0x20
            u' ', u'\u270F', u'\u2702', u'\u2701', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            u'\u260E', u'\u2706', u'\u2709', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            // 0x30
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u231B', u'\u2328',
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u2707', u'\u270D',
            // 0x40
            u'\u25A1', u'\u270C', u'\u25A1', u'\u25A1', u'\u25A1', u'\u261C', u'\u261E', u'\u261D',
            u'\u261F', u'\u25A1', u'\u263A', u'\u25A1', u'\u2639', u'\u25A1', u'\u2620', u'\u2690',
            // 0x50
            u'\u25A1', u'\u2708', u'\u263C', u'\u25A1', u'\u2744', u'\u25A1', u'\u271E', u'\u25A1',
            u'\u2720', u'\u2721', u'\u262A', u'\u262F', u'\u0950', u'\u2638', u'\u2648', u'\u2649',
            // 0x60
            u'\u264A', u'\u264B', u'\u264C', u'\u264D', u'\u264E', u'\u264F', u'\u2650', u'\u2651',
            u'\u2652', u'\u2653', u'\u25A1', u'\u25A1', u'\u25CF', u'\u25A1', u'\u25A0', u'\u25A1',
            // 0x70
            u'\u25A1', u'\u2751', u'\u2752', u'\u2B27', u'\u29EB', u'\u25C6', u'\u2756', u'\u2B25',
            u'\u2327', u'\u25A1', u'\u2318', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            // 0x80
            u'\u24EA', u'\u2460', u'\u2461', u'\u2462', u'\u2463', u'\u2464', u'\u2465', u'\u2466',
            u'\u2467', u'\u2468', u'\u2469', u'\u24FF', u'\u2776', u'\u2777', u'\u2778', u'\u2779',
            // 0x90
            u'\u277A', u'\u277B', u'\u277C', u'\u277D', u'\u277E', u'\u277F', u'\u25A1', u'\u25A1',
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u00B7', u'\u2022',
            // 0xA0
            u'\u25AA', u'\u25CB', u'\u25A1', u'\u25A1', u'\u25C9', u'\u25CE', u'\u25A1', u'\u25AA',
            u'\u25FB', u'\u25A1', u'\u2726', u'\u2605', u'\u2736', u'\u2734', u'\u2739', u'\u2735',
            // 0xB0
            u'\u25A1', u'\u2316', u'\u27E1', u'\u2311', u'\u25A1', u'\u272A', u'\u2730', u'\u25A1',
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            // 0xC0
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            // 0xD0
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u232B', u'\u2326', u'\u25A1',
            u'\u27A2', u'\u25A1', u'\u25A1', u'\u25A1', u'\u27B2', u'\u25A1', u'\u25A1', u'\u25A1',
            // 0xE0
            u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1',
            u'\u2794', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u25A1', u'\u21E6',
            // 0xF0
            u'\u21E8', u'\u21E7', u'\u21E9', u'\u2B04', u'\u21F3', u'\u2B00', u'\u2B01', u'\u2B03',
            u'\u2B02', u'\u25AD', u'\u25AB', u'\u2717', u'\u2713', u'\u2612', u'\u2611', u'\u25A1'};
    return c < 0x20 ? char16_t(c) : table[c - 0x20];
}

// Webdings: only the few symbols with an unambiguous place in Unicode; the rest as for
// Wingdings.
char16_t webdingsChar(uchar c)
{
    // A switch rather than a table, as so few codes are mapped. 0x63 has a case of its own
    // although it gives the same white square as the fallback: there the square is the symbol
    // meant.
    switch (c) {
    case 0x20:
        return u' ';
    case 0x3C:
        return u'\u2610';
    case 0x61:
        return u'\u2713';
    case 0x72:
        return u'\u2716';
    case 0x6E:
        return u'\u25A0';
    case 0x63:
        return u'\u25A1';
    case 0x6C:
        return u'\u25CF';
    case 0x34:
        return u'\u25B6';
    case 0x33:
        return u'\u25C0';
    case 0x35:
        return u'\u25B2';
    case 0x36:
        return u'\u25BC';
    case 0x98:
        return u'\u2605';
    case 0x59:
        return u'\u2665';
    default:
        return c < 0x20 ? char16_t(c) : u'\u25A1';
    }
}

// Windows' Western code page, by far the most common, without a converter to open: Latin-1
// but for 0x80 to 0x9F (those it leaves out map to themselves, as in Windows).
QString westernText(const QByteArray &bytes)
{
    // Indexed from 0x80: the byte 0x93 is index 19, the opening double quote U+201C.
    static constexpr std::array<char16_t, 32> high{
            u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
            u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
            u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
            u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Through uchar, since a plain char may be signed and bytes from 0x80 up would then be
        // negative and miss the range test.
        const uchar c = uchar(bytes[i]);
        text[i] = QChar(c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char16_t(c));
    }
    return text;
}

// Maps a Windows charset number to the name iconv knows its code page by. The five East Asian sets
// at the top are the ones isMultiByte lists; a two-byte set added here has to be added there too.
const char *encodingFor(quint8 charset)
{
    switch (charset) {
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "JOHAB";
    case 134:
        return "CP936";
    case 136:
        return "BIG5";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 163:
        return "CP1258";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case 255:
        return "CP437";
    default: // ANSI, DEFAULT and whatever else: Windows' Western code page
        return "CP1252";
    }
}

// Converts with iconv and carries on past bytes it rejects, so one bad byte doesn't lose the rest
// of the string.
QString convert(const QByteArray &bytes, const char *encoding)
{
    // Naming the byte order keeps iconv from putting a byte-order mark before the text.
    iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == iconv_t(-1)) // NOLINT(performance-no-int-to-ptr): iconv's own failure value
        return QString::fromLatin1(bytes);
    // Room for two UTF-16 units for each input byte and two more: 10 bytes get 44, or 22 units.
    QByteArray out(bytes.size() * 4 + 4, '\0');
    // A copy, because iconv wants a pointer to non-const input and moves it along; the caller's
    // bytes stay as they are.
    QByteArray in = bytes;
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    // Goes round again only after a rejected byte: a call that succeeds has used up all the input
    // and leaves the loop.
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        // EILSEQ is an invalid sequence and EINVAL one cut off by the end of the input. Other
        // errors, such as a full output buffer, end the conversion with what is written so far.
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte the code page lacks: a replacement character, and on.
        ++inPtr;
        // Just one byte is skipped, so the byte after a bad lead byte is still read as a character
        // of its own. The replacement is U+FFFD, low byte first.
        --inLeft;
        if (outLeft < 2)
            break;
        *outPtr++ = char(0xFD);
        *outPtr++ = char(0xFF);
        outLeft -= 2;
    }
    iconv_close(cd);
    // iconv has lowered outLeft by what it wrote, as the loop does for replacements, so the
    // difference is the length in bytes; half of it is the length in characters.
    const qsizetype written = out.size() - qsizetype(outLeft);
    return QString(reinterpret_cast<const QChar *>(out.constData()), written / 2);
}

// Where a double-byte code page keeps its user-defined characters: Windows maps them to the
// private use area in order, trail bytes ascending within a lead byte, from `first`. glibc's
// iconv refuses them; LibreOffice writes a symbol face's U+F020 to U+F0FF there when no
// single-byte code page has them.
struct UserDefinedArea
{
    uchar fromLead, toLead;
    // The trail bytes of each lead, in one or two runs.
    std::array<std::pair<uchar, uchar>, 2> trails;
    int skipped; // trail bytes of the first lead that come before the area
    char16_t first;
};

struct DoubleByteCodePage
{
    const char *encoding;
    uchar lastOfFirstLeads, firstOfSecondLeads; // lead bytes from 0x81 and up to 0xFE or 0xFC
    uchar lastLead;
    std::vector<UserDefinedArea> areas;

    bool isLead(uchar c) const
    {
        return c >= 0x81 && c <= lastLead && (c <= lastOfFirstLeads || c >= firstOfSecondLeads);
    }

    std::optional<char16_t> userDefined(uchar lead, uchar trail) const
    {
        for (const UserDefinedArea &area : areas) {
            if (lead < area.fromLead || lead > area.toLead)
                continue;
            int place = 0, perLead = 0, at = -1;
            for (const auto &[from, to] : area.trails) {
                if (trail >= from && trail <= to)
                    at = perLead + trail - from;
                perLead += to >= from ? to - from + 1 : 0;
            }
            place = (lead - area.fromLead) * perLead + at - area.skipped;
            if (at >= 0 && place >= 0)
                return char16_t(area.first + place);
        }
        return std::nullopt;
    }
};

// Windows' code pages 932, 936, 949 and 950, by their tables.
const DoubleByteCodePage *codePageFor(quint8 charset)
{
    constexpr std::pair<uchar, uchar> none{1, 0};
    static const DoubleByteCodePage shiftJis{
            "CP932", 0x9F, 0xE0, 0xFC, {{0xF0, 0xF9, {{{0x40, 0x7E}, {0x80, 0xFC}}}, 0, 0xE000}}};
    static const DoubleByteCodePage gbk{"CP936",
                                        0xFE,
                                        0x81,
                                        0xFE,
                                        {{0xAA, 0xAF, {{{0xA1, 0xFE}, none}}, 0, 0xE000},
                                         {0xF8, 0xFE, {{{0xA1, 0xFE}, none}}, 0, 0xE234},
                                         {0xA1, 0xA7, {{{0x40, 0x7E}, {0x80, 0xA0}}}, 0, 0xE4C6}}};
    static const DoubleByteCodePage uhc{"CP949",
                                        0xFE,
                                        0x81,
                                        0xFE,
                                        {{0xC9, 0xC9, {{{0xA1, 0xFE}, none}}, 0, 0xE000},
                                         {0xFE, 0xFE, {{{0xA1, 0xFE}, none}}, 0, 0xE05E}}};
    constexpr std::array<std::pair<uchar, uchar>, 2> big5Trails{{{0x40, 0x7E}, {0xA1, 0xFE}}};
    static const DoubleByteCodePage big5{"BIG5",
                                         0xFE,
                                         0x81,
                                         0xFE,
                                         {{0xFA, 0xFE, big5Trails, 0, 0xE000},
                                          {0x8E, 0xA0, big5Trails, 0, 0xE311},
                                          {0x81, 0x8D, big5Trails, 0, 0xEEB8},
                                          {0xC6, 0xC8, big5Trails, 63, 0xF6B1}}};
    switch (charset) {
    case 128:
        return &shiftJis;
    case 129:
        return &uhc;
    case 134:
        return &gbk;
    case 136:
        return &big5;
    default:
        return nullptr;
    }
}

// Text in a double-byte code page: its user-defined characters as Windows maps them, the rest
// through iconv.
QString decodeDoubleByte(const QByteArray &bytes, const DoubleByteCodePage &page)
{
    QString text;
    QByteArray pending;
    const auto flush = [&] {
        if (!pending.isEmpty())
            text += convert(pending, page.encoding);
        pending.clear();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if (!page.isLead(c) || i + 1 == bytes.size()) {
            pending += char(c);
            continue;
        }
        const uchar trail = uchar(bytes[++i]);
        if (const std::optional<char16_t> own = page.userDefined(c, trail)) {
            flush();
            text += QChar(*own);
        } else {
            pending += char(c);
            pending += char(trail);
        }
    }
    flush();
    return text;
}

QChar symbolOf(Symbols symbols, uchar c)
{
    switch (symbols) {
    case Symbols::Symbol:
        return symbolChar(c);
    case Symbols::Wingdings:
        return wingdingsChar(c);
    default:
        return webdingsChar(c);
    }
}

} // namespace

// For these sets a record's advances, counted by byte, don't line up with the decoded characters,
// so TextDrawing::draw leaves them out and decodeText accepts a shorter text.
bool isMultiByte(const FontRequest &request)
{
    const quint8 c = request.charset;
    return c == 128 || c == 129 || c == 130 || c == 134 || c == 136;
}

QFont fontFor(const FontRequest &request)
{
    // A style the face name gives holds unless the record asks for another weight or for
    // italics; writers put the normal weight in records whatever the style.
    const std::optional<NamedStyle> style = symbolsOf(request) == Symbols::None
            ? styleNamed(QString::fromLatin1(request.face).trimmed())
            : std::nullopt;
    QFont font(style ? style->family : familyFor(request));
    font.setPixelSize(outlinePixels);
    font.setKerning(false); // Windows does not kern metafile text
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::PreferMatch));
    const bool normalWeight = request.weight == 0 || request.weight == 400;
    font.setWeight(QFont::Weight(style && normalWeight ? style->weight
                                         : normalWeight
                                         ? 400
                                         : std::clamp<int>(request.weight, 1, 1000)));
    font.setItalic(request.italic || (style && style->italic));
    if (style)
        font.setStretch(style->stretch);
    return font;
}

QString decodeText(const QByteArray &bytes, const FontRequest &request)
{
    const Symbols symbols = symbolsOf(request);
    if (const DoubleByteCodePage *page = codePageFor(request.charset)) {
        // A symbol face's codes come as the private use area's U+F020 to U+F0FF, where Windows
        // puts them; its other letters are letters.
        QString text = decodeDoubleByte(bytes, *page);
        if (symbols != Symbols::None) {
            for (QChar &c : text) {
                if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF)
                    c = symbolOf(symbols, uchar(c.unicode() & 0xFF));
            }
        }
        return text;
    }
    if (symbols != Symbols::None) {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = symbolOf(symbols, uchar(bytes[i]));
        return text;
    }
    if (request.charset == symbolCharset) {
        // Other symbol fonts (Wingdings, MT Extra...): where Windows puts them in Unicode, for
        // a font at hand that has them; else the missing glyph shows that something is missing.
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = QChar(0xF000 + uchar(bytes[i]));
        return text;
    }
    if (std::strcmp(encodingFor(request.charset), "CP1252") == 0)
        return westernText(bytes);
    QString text = convert(bytes, encodingFor(request.charset));
    if (!isMultiByte(request) && text.size() != bytes.size())
        return QString::fromLatin1(bytes); // keeps one character per byte
    return text;
}

} // namespace picture::wmf
