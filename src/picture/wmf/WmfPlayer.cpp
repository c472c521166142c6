#include "picture/wmf/WmfPlayer.h"

#include "picture/Picture.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfText.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSet>
#include <QTransform>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>

// libwmf last, and only here: its headers define some 230 short macros (U16, OPAQUE, ...).
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>

namespace picture::wmf {

namespace {

// What libwmf may allocate for one file: with the header evened out it needs far less, but a
// bug or a hostile record must not take the machine.
constexpr size_t budgetBytes = size_t(256) << 20;
// libwmf finds a block to free by walking all it holds, and some records leave blocks behind:
// a bound on how many it holds keeps that from taking quadratic time. Real files need well
// under a thousand.
constexpr size_t budgetBlocks = 16384;

struct Budget
{
    size_t used = 0;
    size_t blocks = 0;
    bool exceeded = false;
};

struct alignas(std::max_align_t) Block
{
    size_t size;
};

void *budgetMalloc(void *context, size_t size)
{
    auto *budget = static_cast<Budget *>(context);
    if (size > budgetBytes - budget->used || budget->blocks >= budgetBlocks) {
        budget->exceeded = true;
        return nullptr;
    }
    auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (!block) {
        budget->exceeded = true;
        return nullptr;
    }
    block->size = size;
    budget->used += size;
    ++budget->blocks;
    return block + 1;
}

void *budgetRealloc(void *context, void *memory, size_t size)
{
    if (!memory)
        return budgetMalloc(context, size);
    auto *budget = static_cast<Budget *>(context);
    Block *block = static_cast<Block *>(memory) - 1;
    const size_t old = block->size;
    if (size > old && size - old > budgetBytes - budget->used) {
        budget->exceeded = true;
        return nullptr;
    }
    auto *grown = static_cast<Block *>(std::realloc(block, sizeof(Block) + size));
    if (!grown) {
        budget->exceeded = true;
        return nullptr;
    }
    budget->used = budget->used - old + size;
    grown->size = size;
    return grown + 1;
}

void budgetFree(void *context, void *memory)
{
    if (!memory)
        return;
    Block *block = static_cast<Block *>(memory) - 1;
    static_cast<Budget *>(context)->used -= block->size;
    --static_cast<Budget *>(context)->blocks;
    std::free(block);
}

// A bitmap of the file, decoded by Qt.
struct Bitmap
{
    QImage image;
    bool bottomUp = true; // rows stored bottom first, so source rectangles count from the bottom
};

// How device coordinates of libwmf land in the view, and its logical coordinates in device ones.
struct Mapping
{
    double ax = 0, bx = 0, ay = 0, by = 0; // view = a * device + b
    double lx = 0, ox = 0, ly = 0, oy = 0; // device = (logical - o) * l
    bool valid = false;

    QPointF device(double x, double y) const { return {ax * x + bx, ay * y + by}; }
    QPointF device(const wmfD_Coord &c) const { return device(c.x, c.y); }
    QPointF logical(double x, double y) const { return device((x - ox) * lx, (y - oy) * ly); }
    // View pixels per logical unit along each axis, signed.
    double unitX() const { return ax * lx; }
    double unitY() const { return ay * ly; }
};

QColor colorOf(const wmfRGB &c)
{
    return {c.r, c.g, c.b};
}

QColor inverted(const QColor &c)
{
    return {255 - c.red(), 255 - c.green(), 255 - c.blue()};
}

// What Qt's antialiasing rasterizer does to fill or stroke `path`, in view pixels: it walks the
// whole height of every edge that reaches into the rows of `visible`, also where the edge lies
// far outside them, and sets cells along its width.
double rasterWork(const QPainterPath &path, const QRectF &visible)
{
    double work = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        const QRectF span = QRectF(last, point).normalized();
        if (!e.isMoveTo() && span.bottom() >= visible.top() - 1
            && span.top() <= visible.bottom() + 1)
            work += span.height() + std::min(span.width(), 2 * visible.width());
        last = point;
    }
    return work;
}

double angleOf(const QPointF &centre, double rx, double ry, const QPointF &p)
{
    // Where the radial through `p` meets the ellipse, as Qt measures angles on it.
    return std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx) * 180.0
            / std::numbers::pi;
}

std::optional<Bitmap> decodeDib(const unsigned char *data, long length)
{
    if (!data || length < 16)
        return std::nullopt;
    const auto u16 = [&](long at) { return quint32(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](long at) { return u16(at) | u16(at + 2) << 16; };
    const quint32 headerSize = u32(0);
    quint32 bits = 0, colours = 0, masks = 0, entry = 4;
    bool bottomUp = true;
    if (headerSize == 12) {
        bits = u16(10);
        entry = 3;
        bottomUp = qint16(u16(6)) > 0;
        colours = bits <= 8 ? 1u << bits : 0;
    } else if (headerSize >= 40 && length >= 40) {
        bits = u16(14);
        bottomUp = qint32(u32(8)) > 0;
        const quint32 compression = u32(16);
        const quint32 used = u32(32);
        if (headerSize == 40 && (compression == 3 || compression == 6))
            masks = compression == 3 ? 12 : 16;
        colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    } else {
        return std::nullopt;
    }
    if (colours > 256 && bits <= 8)
        colours = 256;
    const qint64 offset = 14 + qint64(headerSize) + masks + qint64(colours) * entry;
    if (offset > 14 + qint64(length))
        return std::nullopt;
    // Qt reads bitmap files: the record holds one without its file header.
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    const auto put32 = [&file](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(2, quint32(14 + length));
    put32(10, quint32(offset));
    file.append(reinterpret_cast<const char *>(data), length);
    QImage image = QImage::fromData(file, "BMP");
    if (image.isNull())
        return std::nullopt;
    return Bitmap {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), bottomUp};
}

// A bitmap as a mask for the raster operations files combine to draw with holes: AND keeps
// the dark, OR adds the light.
QImage maskedFor(const QImage &image, quint32 rop)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            if (rop == SRCAND) {
                const int dark = 255 - qGray(c);
                line[x] = qRgba(0, 0, 0, dark);
            } else {
                const int light = std::max({qRed(c), qGreen(c), qBlue(c)});
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), light);
            }
        }
    }
    return out;
}

const FontRequest defaultFont {};

} // namespace

struct Player::Impl
{
    std::shared_ptr<const Metafile> file;
    Budget budget;
    wmfAPI *api = nullptr;
    wmfFontData fontData {};
    QRectF scanBox;
    bool byScanBox = false;
    QSizeF natural;

    // While playing:
    QPainter *painter = nullptr;
    QSizeF view;
    quint32 lastText = 0;
    // The clip region as Windows keeps it, in view pixels; none when all is drawn. libwmf's own
    // loses excluded rectangles and says nothing of a selected region.
    std::optional<QRegion> clip;
    std::vector<std::optional<QRegion>> savedClips;
    std::vector<QRect> excluded; // not yet taken from `clip`: one subtraction for a run of them
    QRect visible; // of the view; clipping elsewhere changes nothing
    qint64 clipWork = 0; // pieces of clip handled in this play
    size_t followed = 0; // records before this one have had their say on the clip
    QPointF position; // the current position, in logical units: libwmf does not move it on

    struct Face
    {
        QFont font;
        QFontMetricsF metrics {QFont()};
        double averageWidth = 0; // as Windows has it, in outline pixels
        QHash<QChar, QPainterPath> glyphs;
        QHash<QChar, double> advances;
    };
    QHash<const FontRequest *, Face> faces;
    // What bmpRead made. libwmf may hand over a brush in the place of another object, whose
    // bitmap is then anything: only these are drawn and freed.
    QSet<const Bitmap *> bitmaps;

    Impl() = default;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    Impl(Impl &&) = delete;
    Impl &operator=(Impl &&) = delete;
    ~Impl()
    {
        if (api)
            wmf_lite_destroy(api);
    }

    static Impl *of(wmfAPI *api) { return static_cast<Impl *>(api->device_data); }

    const Record *current() const
    {
        const long at = WMF_TELL(api);
        return at < 0 ? nullptr : file->recordEndingAt(quint32(at));
    }

    const FontRequest &requestOf(const wmfFont *font) const
    {
        // libwmf's own default font may carry anything there: only ours are taken.
        const auto *request = font ? static_cast<const FontRequest *>(font->user_data) : nullptr;
        const std::less<const FontRequest *> before;
        const FontRequest *first = file->fonts.data();
        if (request && !before(request, first) && before(request, first + file->fonts.size()))
            return *request;
        return defaultFont;
    }

    Face &face(const FontRequest &request)
    {
        auto it = faces.find(&request);
        if (it == faces.end()) {
            Face f;
            f.font = fontFor(request);
            f.metrics = QFontMetricsF(f.font);
            // Lower-case letters and the space weighted by their use in English: the average
            // width of the faces files name (OS/2 tables before version 3). Liberation's own
            // average is over all its glyphs.
            static constexpr std::pair<char, int> weights[] = {
                    {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14},
                    {'h', 42}, {'i', 63}, {'j', 3},  {'k', 6},  {'l', 35},  {'m', 20}, {'n', 56},
                    {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49}, {'s', 56},  {'t', 71}, {'u', 31},
                    {'v', 10}, {'w', 18}, {'x', 3},  {'y', 18}, {'z', 2},   {' ', 166}};
            for (const auto &[c, weight] : weights)
                f.averageWidth += f.metrics.horizontalAdvance(QLatin1Char(c)) * weight / 1000.0;
            it = faces.insert(&request, f);
        }
        return *it;
    }

    static double advance(Face &f, QChar c)
    {
        auto it = f.advances.find(c);
        if (it == f.advances.end())
            it = f.advances.insert(c, f.metrics.horizontalAdvance(c));
        return *it;
    }

    const QPainterPath &glyph(Face &f, QChar c)
    {
        auto it = f.glyphs.find(c);
        if (it == f.glyphs.end()) {
            QPainterPath path;
            path.addText(0, 0, f.font, QString(c));
            it = f.glyphs.insert(c, path);
        }
        return *it;
    }

    Mapping mapping(const wmfDC *dc) const
    {
        Mapping m;
        if (!dc)
            return m;
        const double pw = std::abs(dc->pixel_width), ph = std::abs(dc->pixel_height);
        const double w = dc->Window.width, h = dc->Window.height;
        m.lx = w < 0 ? -pw : pw;
        m.ly = h < 0 ? -ph : ph;
        m.ox = dc->Window.Ox;
        m.oy = dc->Window.Oy;
        if (byScanBox) {
            if (scanBox.width() <= 0 || scanBox.height() <= 0)
                return m;
            m.ax = view.width() / scanBox.width();
            m.ay = view.height() / scanBox.height();
            m.bx = -scanBox.left() * m.ax;
            m.by = -scanBox.top() * m.ay;
        } else {
            // The window, wherever the file has it, spans the picture: what Windows does when it
            // plays a metafile into a rectangle.
            const double fw = std::abs(w * pw), fh = std::abs(h * ph);
            if (!(fw > 0) || !(fh > 0))
                return m;
            m.ax = view.width() / fw;
            m.ay = view.height() / fh;
        }
        m.valid = std::isfinite(m.ax) && std::isfinite(m.ay) && std::isfinite(m.lx)
                && std::isfinite(m.ly) && m.lx != 0 && m.ly != 0;
        return m;
    }

    // Qt's antialiasing rasterizer slows down by orders of magnitude on long edges that cross
    // each other: fifty edges across a 1920 x 880 view take half a second, where drawing them
    // aliased takes a millisecond. A play draws antialiased what is cheap and while it has time;
    // the densest real files take under 50 ms. Past a second it draws no more.
    static constexpr double mostSmoothPathWork = 40'000; // see rasterWork
    static constexpr qint64 smoothMilliseconds = 200;
    static constexpr qint64 mostMilliseconds = 1000;
    QElapsedTimer playTime;

    // Whether the play can still afford to draw `path`, whose outline costs `weight` times its
    // length, and how: sets the painter's antialiasing for it. Call after setRop2.
    bool afford(const QPainterPath &path, double weight)
    {
        const qint64 elapsed = playTime.elapsed();
        if (elapsed > mostMilliseconds)
            return false;
        if (elapsed > smoothMilliseconds || rasterWork(path, visible) * weight > mostSmoothPathWork)
            painter->setRenderHint(QPainter::Antialiasing, false);
        return true;
    }

    // Real files handle some ten thousand pieces of clip in a play; a file that changes a
    // complex clip before every shape would take minutes. Past this, the clip stays as it is.
    static constexpr qint64 mostClipWork = 2'000'000;

    // The mapping for a drawing call, with the clip brought up to the record being played.
    Mapping begin(const wmfDC *dc)
    {
        if (!painter)
            return {};
        const Mapping m = mapping(dc);
        const Record *record = current();
        if (!record || !m.valid)
            return m;
        const size_t index = size_t(record - file->records.data());
        bool changed = false;
        for (; followed <= index && followed < file->records.size(); ++followed)
            changed |= follow(file->records[followed], m);
        changed |= takeExcluded();
        if (changed && clipWork < mostClipWork) {
            clipWork += clip ? clip->rectCount() : 0;
            if (clip)
                painter->setClipRegion(*clip);
            else
                painter->setClipping(false);
        }
        return m;
    }

    static QRegion regionOf(const QRectF &r)
    {
        const QRectF n = r.normalized();
        const QPoint from(int(std::lround(n.left())), int(std::lround(n.top())));
        const QPoint to(int(std::lround(n.right())), int(std::lround(n.bottom())));
        return to.x() > from.x() && to.y() > from.y() ? QRegion(QRect(from, to - QPoint(1, 1)))
                                                      : QRegion();
    }

    // Takes in what a record does to the state drawing needs; true when the clip changed.
    bool follow(const Record &record, const Mapping &m)
    {
        const auto p = [&](quint32 i) { return double(file->param(record, i)); };
        if (record.function == ExcludeClipRect) {
            const QRect r = regionOf(QRectF(m.logical(p(3), p(2)), m.logical(p(1), p(0))))
                                    .boundingRect()
                                    .intersected(visible);
            if (!r.isEmpty())
                excluded.push_back(r);
            return false;
        }
        bool changed = false;
        if (record.function != RestoreDc)
            changed = takeExcluded();
        else
            excluded.clear(); // of the state being dropped
        switch (record.function) {
        case MoveTo:
        case LineTo:
            position = QPointF(p(1), p(0));
            return false;
        case SaveDc:
            savedClips.push_back(clip);
            return changed;
        case RestoreDc:
            if (savedClips.empty())
                return false;
            clip = savedClips.back();
            savedClips.pop_back();
            return true;
        case IntersectClipRect: {
            const QRegion r = regionOf(QRectF(m.logical(p(3), p(2)), m.logical(p(1), p(0))));
            clip = clip ? *clip & r : r;
            return true;
        }
        case OffsetClipRgn:
            if (clip)
                clip->translate(int(std::lround(p(1) * m.unitX())),
                                int(std::lround(p(0) * m.unitY())));
            return true;
        case SelectClipRegion: {
            if (record.region < 0)
                return false;
            // Scans of a top, a bottom and pairs of left and right, after a fixed part.
            const Record &created = file->records[size_t(record.region)];
            const auto q = [&](quint32 i) { return file->param(created, i); };
            std::vector<QRect> pieces;
            quint32 start = 11;
            for (quint32 scan = 0, scans = quint16(q(5)); scan < scans; ++scan) {
                const quint32 count = quint16(q(start));
                for (quint32 i = 0; i + 1 < count; i += 2) {
                    const QRect piece = regionOf(QRectF(m.logical(q(start + 3 + i), q(start + 1)),
                                                        m.logical(q(start + 4 + i), q(start + 2))))
                                                .boundingRect()
                                                .intersected(visible);
                    if (!piece.isEmpty())
                        pieces.push_back(piece);
                }
                start += count + 4;
            }
            clip = unite(pieces, 0, pieces.size());
            return true;
        }
        default:
            return changed;
        }
    }

    // Takes the pending excluded rectangles out of the clip; true when it changed.
    bool takeExcluded()
    {
        if (excluded.empty())
            return false;
        // Windows excludes all; so many pieces make every later clip slow, and real files need
        // under a thousand.
        constexpr int mostPieces = 4096;
        const QRegion base = clip ? *clip : QRegion(visible);
        clipWork += base.rectCount() + qint64(excluded.size());
        if (base.rectCount() < mostPieces && clipWork < mostClipWork)
            clip = base - unite(excluded, 0, excluded.size());
        excluded.clear();
        return true;
    }

    static QRegion unite(const std::vector<QRect> &rects, size_t from, size_t to)
    {
        // By halves: uniting one rectangle at a time takes quadratic time.
        if (to <= from)
            return {};
        if (to - from == 1)
            return QRegion(rects[from]);
        const size_t middle = from + (to - from) / 2;
        return unite(rects, from, middle) | unite(rects, middle, to);
    }

    // Sets the painter up for a binary raster operation; false when it draws nothing.
    bool setRop2(const wmfDC *dc, QColor &colour) const
    {
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        switch (dc->ROPmode) {
        case R2_NOP:
            return false;
        case R2_BLACK:
            colour = Qt::black;
            break;
        case R2_WHITE:
            colour = Qt::white;
            break;
        case R2_NOTCOPYPEN:
            colour = inverted(colour);
            break;
        case R2_XORPEN:
            mode = QPainter::RasterOp_SourceXorDestination;
            break;
        case R2_NOTXORPEN:
            mode = QPainter::RasterOp_NotSourceXorDestination;
            break;
        case R2_NOT:
            mode = QPainter::RasterOp_NotDestination;
            break;
        case R2_MASKPEN:
            mode = QPainter::RasterOp_SourceAndDestination;
            break;
        case R2_MERGEPEN:
            mode = QPainter::RasterOp_SourceOrDestination;
            break;
        case R2_MASKNOTPEN:
            mode = QPainter::RasterOp_NotSourceAndDestination;
            break;
        case R2_MERGENOTPEN:
            mode = QPainter::RasterOp_NotSourceOrDestination;
            break;
        default:
            break;
        }
        painter->setCompositionMode(mode);
        painter->setRenderHint(QPainter::Antialiasing,
                               mode == QPainter::CompositionMode_SourceOver);
        return true;
    }

    void resetRop() const
    {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setRenderHint(QPainter::Antialiasing, true);
    }

    void fill(const wmfDC *dc, const QPainterPath &path, const wmfBrush *brush)
    {
        if (!brush || brush->lbStyle == BS_NULL)
            return;
        QColor colour = colorOf(brush->lbColor);
        if (!setRop2(dc, colour))
            return;
        QBrush qbrush(colour);
        switch (brush->lbStyle) {
        case BS_HATCHED: {
            static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                         Qt::FDiagPattern, Qt::BDiagPattern,
                                                         Qt::CrossPattern, Qt::DiagCrossPattern};
            qbrush.setStyle(brush->lbHatch < 6 ? hatches[brush->lbHatch] : Qt::CrossPattern);
            if (dc->bgmode == OPAQUE && afford(path, 1))
                painter->fillPath(path, colorOf(dc->bgcolor));
            break;
        }
        case BS_PATTERN:
        case BS_DIBPATTERN:
        case BS_DIBPATTERNPT:
            if (const auto *bitmap = static_cast<const Bitmap *>(brush->bmp.data);
                bitmaps.contains(bitmap))
                qbrush = QBrush(bitmap->image);
            break;
        default:
            break;
        }
        if (afford(path, 1))
            painter->fillPath(path, qbrush);
        resetRop();
    }

    void stroke(const wmfDC *dc, const Mapping &m, const QPainterPath &path)
    {
        const wmfPen *pen = dc->pen;
        if (!pen || (pen->lopnStyle & PS_STYLE_MASK) == PS_NULL)
            return;
        QColor colour = colorOf(pen->lopnColor);
        if (!setRop2(dc, colour))
            return;
        // A pen as thin as the device allows stays a hairline at every zoom, as on Windows.
        const double width = std::max(1.0, pen->width * std::abs(m.ax));
        QPen qpen(colour, width);
        switch (pen->lopnStyle & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE:
            qpen.setCapStyle(Qt::SquareCap);
            break;
        case PS_ENDCAP_FLAT:
            qpen.setCapStyle(Qt::FlatCap);
            break;
        default:
            qpen.setCapStyle(Qt::RoundCap);
            break;
        }
        switch (pen->lopnStyle & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL:
            qpen.setJoinStyle(Qt::BevelJoin);
            break;
        case PS_JOIN_MITER:
            qpen.setJoinStyle(Qt::MiterJoin);
            break;
        default:
            qpen.setJoinStyle(Qt::RoundJoin);
            break;
        }
        // Windows' dash lengths in device pixels; Qt counts in pen widths.
        QList<qreal> dashes;
        switch (pen->lopnStyle & PS_STYLE_MASK) {
        case PS_DASH:
            dashes = {18, 6};
            break;
        case PS_DOT:
            dashes = {3, 3};
            break;
        case PS_DASHDOT:
            dashes = {9, 6, 3, 6};
            break;
        case PS_DASHDOTDOT:
            dashes = {9, 3, 3, 3, 3, 3};
            break;
        default:
            break;
        }
        if (!dashes.isEmpty()) {
            for (qreal &d : dashes)
                d = std::max(d / width, 0.5);
            qpen.setDashPattern(dashes);
            qpen.setCapStyle(Qt::FlatCap);
        }
        // A wide pen's outline goes round every edge and joint.
        if (afford(path, std::max(1.0, width / 3)))
            painter->strokePath(path, qpen);
        resetRop();
    }

    void shape(const wmfDC *dc, const Mapping &m, const QPainterPath &path, bool filled)
    {
        if (filled)
            fill(dc, path, dc->brush);
        stroke(dc, m, path);
    }

    Qt::FillRule fillRule(const wmfDC *dc) const
    {
        return dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    }

    void arc(wmfDrawArc_t *a, int kind)
    {
        // libwmf hands the radial points relative to the centre, swapped and clipped to the
        // bounds: the file's own record says where they are.
        const Record *record = current();
        const Mapping m = begin(a->dc);
        if (!record || !m.valid || record->words < 8)
            return;
        const auto p = [&](quint32 i) { return double(file->param(*record, i)); };
        const QRectF box = QRectF(m.logical(p(7), p(6)), m.logical(p(5), p(4))).normalized();
        if (box.width() <= 0 || box.height() <= 0)
            return;
        const QPointF centre = box.center();
        const double rx = box.width() / 2, ry = box.height() / 2;
        const double from = angleOf(centre, rx, ry, m.logical(p(3), p(2)));
        const double to = angleOf(centre, rx, ry, m.logical(p(1), p(0)));
        // Counter-clockwise on the screen from start to end; equal radials close the ellipse.
        double sweep = std::fmod(to - from, 360.0);
        if (sweep <= 1e-9)
            sweep += 360.0;
        QPainterPath path;
        if (kind == Pie) {
            path.moveTo(centre);
            path.arcTo(box, from, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(box, from);
            path.arcTo(box, from, sweep);
            if (kind == Chord)
                path.closeSubpath();
        }
        shape(a->dc, m, path, kind != Arc);
    }

    void polyPolygon(const Record &record, const wmfDC *dc, const Mapping &m)
    {
        // The polygons' point counts, then all their points.
        const auto p = [&](quint32 i) { return double(file->param(record, i)); };
        const quint32 polygons = file->uparam(record, 0);
        QPainterPath path;
        quint32 at = 1 + polygons;
        for (quint32 i = 0; i < polygons; ++i) {
            const quint32 count = file->uparam(record, 1 + i);
            for (quint32 j = 0; j < count; ++j, at += 2) {
                const QPointF point = m.logical(p(at), p(at + 1));
                if (j == 0)
                    path.moveTo(point);
                else
                    path.lineTo(point);
            }
            path.closeSubpath();
        }
        path.setFillRule(fillRule(dc));
        shape(dc, m, path, true);
    }

    void text(wmfDrawText_t *t);
    void bitmap(wmfBMP_Draw_t *b);
};

namespace {

Player::Impl *impl(wmfAPI *api)
{
    return Player::Impl::of(api);
}

void deviceBegin(wmfAPI *api)
{
    Player::Impl *d = impl(api);
    d->lastText = 0;
    d->clip.reset();
    d->savedClips.clear();
    d->excluded.clear();
    d->clipWork = 0;
    d->playTime.start();
    d->followed = 0;
    d->position = QPointF();
    if (d->painter)
        d->painter->setClipping(false);
}

void drawPixel(wmfAPI *api, wmfDrawPixel_t *px)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(px->dc);
    if (!m.valid)
        return;
    const QPointF at = m.device(px->pt);
    const double w = std::max(1.0, px->pixel_width * std::abs(m.ax));
    const double h = std::max(1.0, px->pixel_height * std::abs(m.ay));
    d->painter->fillRect(QRectF(at, QSizeF(w, h)), colorOf(px->color));
}

void drawArc(wmfAPI *api, wmfDrawArc_t *a)
{
    if (impl(api)->painter)
        impl(api)->arc(a, Arc);
}

void drawPie(wmfAPI *api, wmfDrawArc_t *a)
{
    if (impl(api)->painter)
        impl(api)->arc(a, Pie);
}

void drawChord(wmfAPI *api, wmfDrawArc_t *a)
{
    if (impl(api)->painter)
        impl(api)->arc(a, Chord);
}

void drawEllipse(wmfAPI *api, wmfDrawArc_t *a)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(a->dc);
    if (!m.valid)
        return;
    QPainterPath path;
    path.addEllipse(QRectF(m.device(a->TL), m.device(a->BR)).normalized());
    d->shape(a->dc, m, path, true);
}

void drawLine(wmfAPI *api, wmfDrawLine_t *line)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(line->dc);
    if (!m.valid)
        return;
    QPainterPath path(m.device(line->from));
    path.lineTo(m.device(line->to));
    d->stroke(line->dc, m, path);
}

QPainterPath polyPath(const Mapping &m, const wmfD_Coord *points, unsigned count)
{
    QPainterPath path;
    if (!points || count == 0)
        return path;
    path.moveTo(m.device(points[0]));
    for (unsigned i = 1; i < count; ++i)
        path.lineTo(m.device(points[i]));
    return path;
}

void polyLine(wmfAPI *api, wmfPolyLine_t *poly)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(poly->dc);
    if (!m.valid || poly->count < 2)
        return;
    d->stroke(poly->dc, m, polyPath(m, poly->pt, poly->count));
}

void drawPolygon(wmfAPI *api, wmfPolyLine_t *poly)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(poly->dc);
    if (!m.valid || poly->count < 2)
        return;
    if (const Record *record = d->current(); record && record->function == PolyPolygon) {
        d->polyPolygon(*record, poly->dc, m);
        return;
    }
    QPainterPath path = polyPath(m, poly->pt, poly->count);
    path.closeSubpath();
    path.setFillRule(d->fillRule(poly->dc));
    d->shape(poly->dc, m, path, true);
}

void drawRectangle(wmfAPI *api, wmfDrawRectangle_t *r)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(r->dc);
    if (!m.valid)
        return;
    const QRectF box = QRectF(m.device(r->TL), m.device(r->BR)).normalized();
    QPainterPath path;
    if (r->width > 0 && r->height > 0)
        path.addRoundedRect(box, r->width * std::abs(m.ax) / 2, r->height * std::abs(m.ay) / 2);
    else
        path.addRect(box);
    d->shape(r->dc, m, path, true);
}

void ropDraw(wmfAPI *api, wmfROP_Draw_t *r)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(r->dc);
    if (!m.valid)
        return;
    QPainterPath path;
    path.addRect(QRectF(m.device(r->TL), m.device(r->BR)).normalized());
    QPainter &p = *d->painter;
    switch (r->ROP) {
    case BLACKNESS:
        p.fillPath(path, Qt::black);
        break;
    case WHITENESS:
        p.fillPath(path, Qt::white);
        break;
    case DSTINVERT:
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillPath(path, Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case 0x00AA0029: // the destination as it is
        break;
    case PATINVERT:
        if (r->dc->brush && r->dc->brush->lbStyle != BS_NULL) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillPath(path, colorOf(r->dc->brush->lbColor));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    default:
        d->fill(r->dc, path, r->dc->brush);
        break;
    }
}

void bmpRead(wmfAPI *api, wmfBMP_Read_t *read)
{
    read->bmp.data = nullptr;
    std::optional<Bitmap> bitmap = decodeDib(read->buffer, read->length);
    if (!bitmap)
        return;
    read->bmp.width = quint16(std::min(bitmap->image.width(), 0xFFFF));
    read->bmp.height = quint16(std::min(bitmap->image.height(), 0xFFFF));
    auto *made = new Bitmap(std::move(*bitmap));
    impl(api)->bitmaps.insert(made);
    read->bmp.data = made;
}

void bmpFree(wmfAPI *api, wmfBMP *bmp)
{
    auto *bitmap = static_cast<Bitmap *>(bmp->data);
    if (impl(api)->bitmaps.remove(bitmap))
        delete bitmap;
    bmp->data = nullptr;
}

void bmpDraw(wmfAPI *api, wmfBMP_Draw_t *b)
{
    if (impl(api)->painter)
        impl(api)->bitmap(b);
}

void drawText(wmfAPI *api, wmfDrawText_t *t)
{
    if (impl(api)->painter)
        impl(api)->text(t);
}

QPainterPath regionPath(const Mapping &m, const wmfPolyRectangle_t *r)
{
    QPainterPath path;
    for (unsigned i = 0; i < r->count; ++i)
        path.addRect(QRectF(m.device(r->TL[i]), m.device(r->BR[i])).normalized());
    return path;
}

void regionClip(wmfAPI *api, wmfPolyRectangle_t *r)
{
    impl(api)->begin(r->dc); // the clip follows the records themselves
}

void regionPaint(wmfAPI *api, wmfPolyRectangle_t *r)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(r->dc);
    if (!m.valid || !r->TL || !r->BR)
        return;
    d->fill(r->dc, regionPath(m, r), r->dc->brush);
}

void regionFrame(wmfAPI *api, wmfPolyRectangle_t *r)
{
    Player::Impl *d = impl(api);
    const Mapping m = d->begin(r->dc);
    if (!m.valid || !r->TL || !r->BR)
        return;
    const QPainterPath outer = regionPath(m, r);
    const double w = std::max(1.0, r->width * std::abs(m.ax));
    const double h = std::max(1.0, r->height * std::abs(m.ay));
    QPainterPath inner = outer;
    for (const QPointF shift : {QPointF(w, 0), QPointF(-w, 0), QPointF(0, h), QPointF(0, -h)})
        inner = inner.intersected(outer.translated(shift));
    d->fill(r->dc, outer.subtracted(inner), r->dc->brush);
}

void mapFont(wmfAPI *api, wmfFont *font)
{
    font->user_data = nullptr;
    const Record *record = impl(api)->current();
    if (record && record->font >= 0)
        font->user_data = const_cast<FontRequest *>(&impl(api)->file->fonts[size_t(record->font)]);
}

float stringWidth(wmfAPI *api, wmfFont *font, char *str)
{
    // In ems: libwmf multiplies by the font height for the text extents it scans.
    Player::Impl *d = impl(api);
    const FontRequest &request = d->requestOf(font);
    const QString text = decodeText(QByteArray(str), request);
    return float(d->face(request).metrics.horizontalAdvance(text) / outlinePixels);
}

void installBackEnd(wmfAPI *api)
{
    auto *fr = static_cast<wmfFunctionReference *>(api->function_reference);
    fr->device_begin = deviceBegin;
    fr->draw_pixel = drawPixel;
    fr->draw_pie = drawPie;
    fr->draw_chord = drawChord;
    fr->draw_arc = drawArc;
    fr->draw_ellipse = drawEllipse;
    fr->draw_line = drawLine;
    fr->poly_line = polyLine;
    fr->draw_polygon = drawPolygon;
    fr->draw_rectangle = drawRectangle;
    fr->rop_draw = ropDraw;
    fr->bmp_draw = bmpDraw;
    fr->bmp_read = bmpRead;
    fr->bmp_free = bmpFree;
    fr->draw_text = drawText;
    fr->region_frame = regionFrame;
    fr->region_paint = regionPaint;
    fr->region_clip = regionClip;
}

ErrorNumber errorFor(wmf_error_t error, const Budget &budget)
{
    return error == wmf_E_InsMem || budget.exceeded ? ErrorNumber::OutOfMemory
                                                    : ErrorNumber::InvalidPicture;
}

} // namespace

void Player::Impl::text(wmfDrawText_t *t)
{
    const Record *record = current();
    // libwmf splits text with spacing into one call a letter; the record is drawn whole once.
    if (!record || record->end == lastText)
        return;
    lastText = record->end;
    const Mapping m = begin(t->dc);
    if (!m.valid)
        return;
    const wmfDC *dc = t->dc;
    const FontRequest &request = requestOf(dc->font);
    const auto p = [&](quint32 i) { return file->param(*record, i); };
    const auto up = [&](quint32 i) { return file->uparam(*record, i); };

    const bool ext = record->function == ExtTextOut;
    const quint32 length = ext ? up(2) : up(0);
    const quint16 options = ext ? up(3) : 0;
    const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
    const quint32 stringAt = ext ? (hasRect ? 8 : 4) : 1;
    const quint32 stringWords = (length + 1) / 2;
    const QRectF rect =
            hasRect ? QRectF(m.logical(p(4), p(5)), m.logical(p(6), p(7))).normalized() : QRectF();
    if (options & ETO_OPAQUE)
        painter->fillRect(rect, colorOf(dc->bgcolor));
    if (length == 0)
        return;
    const QByteArray bytes =
            file->source.mid(qsizetype(record->source) + 2 * qsizetype(stringAt), length);
    const QString string = decodeText(bytes, request);
    std::vector<double> dx;
    if (ext && record->words >= stringAt + stringWords + length && !isMultiByte(request)) {
        for (quint32 i = 0; i < length; ++i)
            dx.push_back(std::abs(double(p(stringAt + stringWords + i))));
    }

    const quint16 align = dc->textalign;
    Face &f = face(request);
    // Sizes along the text in pixels of the picture at its natural size; the view stretches them.
    const double kx = view.width() / natural.width();
    const double ky = view.height() / natural.height();
    const double unitX = std::abs(m.unitX()) / kx;
    const double unitY = std::abs(m.unitY()) / ky;
    const double cell = f.metrics.ascent() + f.metrics.descent();
    double em = 12.0;
    if (request.height < 0)
        em = -request.height * unitY;
    else if (request.height > 0 && cell > 0)
        em = request.height * unitY * outlinePixels / cell; // a cell height, leading included
    const double scale = em / outlinePixels;
    double stretch = 1.0;
    if (request.width != 0 && f.averageWidth > 0)
        stretch = std::abs(request.width) * unitX / (f.averageWidth * scale);
    const double advanceScale = scale * stretch;

    // Where each letter starts along the baseline.
    std::vector<double> starts;
    double width = 0;
    const double extra = dc->charextra * unitX;
    // Letters one by one from outlines made once: Windows neither kerns nor joins them, except
    // in scripts that join, which are laid out whole.
    const bool joining = std::any_of(string.begin(), string.end(), [](QChar c) {
        return c.unicode() >= 0x0590 && c.unicode() < 0x1000;
    });
    const bool perLetter = !joining;
    if (perLetter) {
        for (qsizetype i = 0; i < string.size(); ++i) {
            starts.push_back(width);
            width += i < qsizetype(dx.size()) ? dx[size_t(i)] * unitX
                                              : advance(f, string[i]) * advanceScale + extra;
        }
    } else {
        width = f.metrics.horizontalAdvance(string) * advanceScale;
    }

    const quint32 at = ext ? 0 : 1 + stringWords;
    const QPointF reference = align & TA_UPDATECP ? m.logical(position.x(), position.y())
                                                  : m.logical(p(at + 1), p(at));

    double start = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        start = -width / 2;
    else if (align & TA_RIGHT)
        start = -width;
    const double ascent = f.metrics.ascent() * scale, descent = f.metrics.descent() * scale;
    double baseline = ascent; // TA_TOP
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = 0;
    else if (align & TA_BOTTOM)
        baseline = -descent;

    QPainterPath local;
    local.setFillRule(Qt::WindingFill);
    const QTransform glyphSpace = QTransform::fromScale(advanceScale, scale);
    if (perLetter) {
        for (qsizetype i = 0; i < string.size(); ++i) {
            const QPainterPath g = glyphSpace.map(glyph(f, string[i]));
            local.addPath(g.translated(start + starts[size_t(i)], baseline));
        }
    } else {
        QPainterPath g;
        g.addText(0, 0, f.font, string);
        local.addPath(glyphSpace.map(g).translated(start, baseline));
    }
    QPainterPath lines;
    if (request.underline) {
        lines.addRect(QRectF(start, baseline + f.metrics.underlinePos() * scale, width,
                             std::max(f.metrics.lineWidth() * scale, 0.5)));
    }
    if (request.strikeOut) {
        lines.addRect(QRectF(start, baseline - f.metrics.strikeOutPos() * scale, width,
                             std::max(f.metrics.lineWidth() * scale, 0.5)));
    }

    QTransform place;
    place.translate(reference.x(), reference.y());
    place.scale(kx, ky);
    place.rotate(-request.escapement / 10.0);

    painter->save();
    if (options & ETO_CLIPPED)
        painter->setClipRect(rect, Qt::IntersectClip);
    if (dc->bgmode == OPAQUE) {
        QPainterPath box;
        box.addRect(QRectF(start, baseline - ascent, width, ascent + descent));
        if (afford(place.map(box), 1))
            painter->fillPath(place.map(box), colorOf(dc->bgcolor));
    }
    if (const QPainterPath glyphs = place.map(local); afford(glyphs, 1))
        painter->fillPath(glyphs, colorOf(dc->textcolor));
    if (const QPainterPath strokes = place.map(lines); !lines.isEmpty() && afford(strokes, 1))
        painter->fillPath(strokes, colorOf(dc->textcolor));
    painter->restore();

    // Windows moves the current position past left-aligned text and back before right-aligned.
    if (align & TA_UPDATECP && (align & TA_CENTER) != TA_CENTER) {
        const QPointF advance =
                place.map(QPointF(align & TA_RIGHT ? -width : width, 0)) - place.map(QPointF());
        position += QPointF(advance.x() / m.unitX(), advance.y() / m.unitY());
    }
}

void Player::Impl::bitmap(wmfBMP_Draw_t *b)
{
    const auto *bitmap = static_cast<const Bitmap *>(b->bmp.data);
    const Record *record = current();
    const Mapping m = begin(b->dc);
    if (!bitmaps.contains(bitmap) || !record || !m.valid)
        return;
    const auto p = [&](quint32 i) { return double(file->param(*record, i)); };
    // Destination and source rectangles as the record has them, signs and all: a mirrored
    // destination mirrors the picture, as on Windows.
    double x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    switch (record->function) {
    case DibBitBlt:
        x = p(7), y = p(6), w = p(5), h = p(4), sx = p(3), sy = p(2), sw = w, sh = h;
        break;
    case DibStretchBlt:
        x = p(9), y = p(8), w = p(7), h = p(6), sx = p(5), sy = p(4), sw = p(3), sh = p(2);
        break;
    case StretchDib:
        x = p(10), y = p(9), w = p(8), h = p(7), sx = p(6), sy = p(5), sw = p(4), sh = p(3);
        break;
    case SetDibToDev:
        x = p(8), y = p(7), w = p(6), h = p(5), sx = p(4), sy = p(3), sw = w, sh = h;
        break;
    default:
        return;
    }
    const QImage &image = bitmap->image;
    sw = std::abs(sw);
    sh = std::abs(sh);
    if (sw <= 0 || sh <= 0 || w == 0 || h == 0)
        return;
    if (bitmap->bottomUp)
        sy = image.height() - sy - sh;
    const QPointF from = m.logical(x, y), to = m.logical(x + w, y + h);
    QTransform place;
    place.translate(from.x(), from.y());
    place.scale((to.x() - from.x()) / sw, (to.y() - from.y()) / sh);
    place.translate(-sx, -sy);
    const QRectF source = QRectF(sx, sy, sw, sh).intersected(QRectF(image.rect()));
    if (source.isEmpty())
        return;

    painter->save();
    painter->setTransform(place, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    switch (b->type) {
    case SRCAND:
    case SRCPAINT:
        painter->drawImage(source, maskedFor(image.copy(source.toAlignedRect()), b->type),
                           QRectF(QPointF(0, 0), source.size()));
        break;
    case SRCINVERT:
        painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter->drawImage(source, image, source);
        break;
    case NOTSRCCOPY: {
        QImage negative = image.copy(source.toAlignedRect());
        negative.invertPixels();
        painter->drawImage(source, negative, QRectF(QPointF(0, 0), source.size()));
        break;
    }
    default:
        painter->drawImage(source, image, source);
        break;
    }
    painter->restore();
}

Player::Player(std::unique_ptr<Impl> impl) : d(std::move(impl)) { }

Player::~Player() = default;

std::unique_ptr<Player> Player::create(std::shared_ptr<const Metafile> file,
                                       ErrorNumber &errorNumber)
{
    auto d = std::make_unique<Impl>();
    d->file = std::move(file);

    wmfAPI_Options options {};
    options.context = &d->budget;
    options.malloc = budgetMalloc;
    options.realloc = budgetRealloc;
    options.free = budgetFree;
    options.function = installBackEnd;
    const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL
            | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmf_error_t error = wmf_lite_create(&d->api, flags, &options);
    if (error != wmf_E_None || !d->api) {
        d->api = nullptr;
        errorNumber = errorFor(error, d->budget);
        return nullptr;
    }
    d->api->device_data = d.get();
    d->fontData.map = mapFont;
    d->fontData.stringwidth = stringWidth;
    d->api->font_data = &d->fontData;

    // libwmf only reads the stream, whatever its signature says.
    auto *stream = reinterpret_cast<unsigned char *>(const_cast<char *>(d->file->stream.data()));
    error = wmf_mem_open(d->api, stream, long(d->file->stream.size()));
    wmfD_Rect box {};
    if (error == wmf_E_None)
        error = wmf_scan(d->api, 0, &box);
    if (error != wmf_E_None) {
        errorNumber = errorFor(error, d->budget);
        return nullptr;
    }
    d->scanBox = QRectF(QPointF(box.TL.x, box.TL.y), QPointF(box.BR.x, box.BR.y));
    d->byScanBox = d->file->size.isEmpty();
    // A plain metafile that never sets its window has the size of its drawing, in its units
    // taken as pixels.
    d->natural = d->byScanBox ? d->scanBox.size() : d->file->size;
    if (!(d->natural.width() > 0) || !(d->natural.height() > 0)) {
        errorNumber = ErrorNumber::InvalidPicture;
        return nullptr;
    }
    return std::unique_ptr<Player>(new Player(std::move(d)));
}

QSizeF Player::size() const
{
    return d->natural;
}

bool Player::play(QPainter &painter, QSizeF view)
{
    if (!d->api || d->api->err != wmf_E_None)
        return false;
    d->painter = &painter;
    d->view = view;
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    d->visible = painter.transform().inverted().mapRect(device).toAlignedRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    wmfD_Rect box {};
    const wmf_error_t error = wmf_play(d->api, 0, &box);
    painter.restore();
    d->painter = nullptr;
    return error == wmf_E_None;
}

} // namespace picture::wmf
