#include "picture/wmf/WmfPlayer.h"

#include "picture/Picture.h"
#include "picture/wmf/WmfBitmaps.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfDrawer.h"
#include "picture/wmf/WmfInput.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfText.h"

#include <QPainter>
#include <QSet>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>

// libwmf last, and only here: its headers define some 230 short macros (U16, OPAQUE, ...). This
// file is the glue between libwmf's back-end callbacks and the drawing rooms, which know
// nothing of libwmf.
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

// The time a scan may take, and a play: each record and what it draws comes under it, and the
// pass ends at the first record past it. Real files scan in milliseconds and play in under
// 50 ms; a load and one play stay within two seconds.
constexpr std::chrono::milliseconds scanTime(250);
constexpr std::chrono::milliseconds playTime(1000);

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

QColor colorOf(const wmfRGB &c)
{
    return {c.r, c.g, c.b};
}

const FontRequest defaultFont{};

} // namespace

struct Player::Impl
{
    std::shared_ptr<const Metafile> file;
    std::optional<Input> input;
    Budget budget;
    bool outOfMemory = false; // in this pass, outside libwmf's budget
    wmfAPI *api = nullptr;
    wmfFontData fontData{};
    QRectF scanBox;
    bool byScanBox = false;
    QSizeF natural;
    QByteArray stream; // what libwmf plays: the file's stream, less what it need not know
    QSizeF view; // while playing
    std::optional<Drawer> drawer;
    // What bmpRead made. libwmf may hand over a brush in the place of another object, whose
    // bitmap is then anything: only these are drawn and freed.
    QSet<const Bitmap *> bitmaps;
    std::optional<Palettes> palettes; // made when a bitmap first needs them

    Impl() = default;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
    Impl(Impl &&) = delete;
    Impl &operator=(Impl &&) = delete;
    ~Impl()
    {
        if (api)
            wmf_lite_destroy(api);
        qDeleteAll(bitmaps); // a play that broke off leaves its brushes' bitmaps behind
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

    const Bitmap *ours(const void *data) const
    {
        const auto *bitmap = static_cast<const Bitmap *>(data);
        return bitmaps.contains(bitmap) ? bitmap : nullptr;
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

    // libwmf's state of the device context, as plain values.
    DeviceContext context(const wmfDC *dc) const
    {
        DeviceContext c;
        c.mapping = mapping(dc);
        c.font = &defaultFont;
        if (!dc)
            return c;
        if (const wmfPen *pen = dc->pen) {
            c.pen.style = quint16(pen->lopnStyle);
            c.pen.width = pen->width;
            c.pen.colour = colorOf(pen->lopnColor);
        } else {
            c.pen.style = PS_NULL;
        }
        if (const wmfBrush *brush = dc->brush) {
            c.brush.style = brush->lbStyle;
            c.brush.hatch = brush->lbHatch;
            c.brush.colour = colorOf(brush->lbColor);
            c.brush.bitmap = ours(brush->bmp.data);
        }
        c.font = &requestOf(dc->font);
        c.textColour = colorOf(dc->textcolor);
        c.background = colorOf(dc->bgcolor);
        c.opaqueBackground = dc->bgmode == OPAQUE;
        c.rop2 = dc->ROPmode;
        c.winding = dc->polyfillmode == WINDING;
        c.textAlign = dc->textalign;
        c.charExtra = dc->charextra;
        return c;
    }

    // Whether a play is drawing, and so the callbacks have something to draw on.
    bool drawing() const { return drawer && drawer->active(); }

    QPointF at(const DeviceContext &c, const wmfD_Coord &p) const
    {
        return c.mapping.device(p.x, p.y);
    }
    QRectF box(const DeviceContext &c, const wmfD_Coord &tl, const wmfD_Coord &br) const
    {
        return QRectF(at(c, tl), at(c, br)).normalized();
    }
    QPolygonF points(const DeviceContext &c, const wmfD_Coord *pt, unsigned count) const
    {
        QPolygonF polygon;
        if (!pt || !drawer->fits(qint64(count) * qint64(sizeof(QPointF))))
            return polygon;
        polygon.reserve(qsizetype(count));
        for (unsigned i = 0; i < count; ++i)
            polygon.append(at(c, pt[i]));
        return polygon;
    }
    std::vector<QRectF> rects(const DeviceContext &c, const wmfPolyRectangle_t *r) const
    {
        std::vector<QRectF> out;
        if (!r->TL || !r->BR)
            return out;
        for (unsigned i = 0; i < r->count; ++i)
            out.push_back(box(c, r->TL[i], r->BR[i]));
        return out;
    }
};

namespace {

Player::Impl *impl(wmfAPI *api)
{
    return Player::Impl::of(api);
}

// libwmf is C: no exception may pass through it. Memory running out in a callback ends the pass
// at the next record, which then counts as out of memory.
template<auto callback, typename... Args>
auto guarded(wmfAPI *api, Args... args) -> decltype(callback(api, args...))
{
    try {
        return callback(api, args...);
    } catch (const std::bad_alloc &) {
        impl(api)->outOfMemory = true;
        impl(api)->input->stop();
        return decltype(callback(api, args...))();
    }
}

void deviceBegin(wmfAPI *api)
{
    if (impl(api)->drawer)
        impl(api)->drawer->restart();
}

void drawPixel(wmfAPI *api, wmfDrawPixel_t *px)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(px->dc);
    const QSizeF size(std::max(1.0, px->pixel_width * std::abs(c.mapping.ax)),
                      std::max(1.0, px->pixel_height * std::abs(c.mapping.ay)));
    d->drawer->pixel(d->current(), c, d->at(c, px->pt), size, colorOf(px->color));
}

void drawArc(wmfAPI *api, wmfDrawArc_t *a)
{
    Player::Impl *d = impl(api);
    if (d->drawing())
        d->drawer->arc(d->current(), d->context(a->dc));
}

void drawEllipse(wmfAPI *api, wmfDrawArc_t *a)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(a->dc);
    d->drawer->ellipse(d->current(), c, d->box(c, a->TL, a->BR));
}

void drawLine(wmfAPI *api, wmfDrawLine_t *line)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(line->dc);
    d->drawer->line(d->current(), c, d->at(c, line->from), d->at(c, line->to));
}

void polyLine(wmfAPI *api, wmfPolyLine_t *poly)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(poly->dc);
    d->drawer->polyline(d->current(), c, d->points(c, poly->pt, poly->count));
}

void drawPolygon(wmfAPI *api, wmfPolyLine_t *poly)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(poly->dc);
    const Record *record = d->current();
    // A PolyPolygon is drawn from its record, whose polygons libwmf joins into one.
    if (record && record->function == PolyPolygon)
        d->drawer->polygon(record, c, {});
    else
        d->drawer->polygon(record, c, d->points(c, poly->pt, poly->count));
}

void drawRectangle(wmfAPI *api, wmfDrawRectangle_t *r)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(r->dc);
    const QSizeF corner(r->width * std::abs(c.mapping.ax), r->height * std::abs(c.mapping.ay));
    d->drawer->rectangle(d->current(), c, d->box(c, r->TL, r->BR),
                         r->width > 0 && r->height > 0 ? corner : QSizeF());
}

void ropDraw(wmfAPI *api, wmfROP_Draw_t *r)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(r->dc);
    const Record *record = d->current();
    if (!record || !carriesBitmap16(*record)) {
        d->drawer->patBlt(record, c, d->box(c, r->TL, r->BR), quint32(r->ROP));
        return;
    }
    // An old-style blit with its bitmap: decoded as a DIB is, under the play's time and within
    // what libwmf's memory budget has left, and gone once drawn.
    if (d->drawer->overTime())
        return;
    const std::optional<Bitmap> bitmap =
            decodeBitmap16(*d->file, *record, c.textColour.rgb(), c.background.rgb(),
                           qint64(budgetBytes - d->budget.used));
    if (bitmap)
        d->drawer->blit(record, c, *bitmap, quint32(r->ROP));
}

void floodExterior(wmfAPI *api, wmfFlood_t *flood)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(flood->dc);
    d->drawer->floodFill(d->current(), c, d->at(c, flood->pt));
}

void bmpRead(wmfAPI *api, wmfBMP_Read_t *read)
{
    Player::Impl *d = impl(api);
    read->bmp.data = nullptr;
    // A few bytes of run-length data decode to 128 MB in a tenth of a second: decoding comes
    // under the play's time, and the bitmaps alive at once under libwmf's memory budget.
    if (!d->drawing() || d->drawer->overTime())
        return;
    const std::vector<QRgb> *palette = nullptr;
    if (const Record *record = d->current(); record && usesPaletteColours(*d->file, *record)) {
        if (!d->palettes)
            d->palettes.emplace(*d->file);
        palette = &d->palettes->at(record->source);
    }
    std::optional<Bitmap> bitmap = decodeDib(read->buffer, read->length, palette);
    if (!bitmap)
        return;
    const auto bytes = size_t(bitmap->image.sizeInBytes());
    if (bytes > budgetBytes - d->budget.used)
        return;
    d->budget.used += bytes;
    read->bmp.width = quint16(std::min(bitmap->image.width(), 0xFFFF));
    read->bmp.height = quint16(std::min(bitmap->image.height(), 0xFFFF));
    auto *made = new Bitmap(std::move(*bitmap));
    d->bitmaps.insert(made);
    d->drawer->patternMade(d->current(), made);
    read->bmp.data = made;
}

void bmpFree(wmfAPI *api, wmfBMP *bmp)
{
    Player::Impl *d = impl(api);
    auto *bitmap = static_cast<Bitmap *>(bmp->data);
    if (d->bitmaps.remove(bitmap)) {
        d->budget.used -= size_t(bitmap->image.sizeInBytes());
        d->drawer->patternFreed(bitmap);
        delete bitmap;
    }
    bmp->data = nullptr;
}

void bmpDraw(wmfAPI *api, wmfBMP_Draw_t *b)
{
    Player::Impl *d = impl(api);
    if (d->drawing())
        d->drawer->bitmap(d->current(), d->context(b->dc), d->ours(b->bmp.data), quint32(b->type));
}

void drawText(wmfAPI *api, wmfDrawText_t *t)
{
    Player::Impl *d = impl(api);
    if (d->drawing())
        d->drawer->text(d->current(), d->context(t->dc));
}

void regionClip(wmfAPI *api, wmfPolyRectangle_t *r)
{
    Player::Impl *d = impl(api);
    if (d->drawing())
        d->drawer->regionClip(d->current(), d->context(r->dc));
}

void regionPaint(wmfAPI *api, wmfPolyRectangle_t *r)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(r->dc);
    d->drawer->regionPaint(d->current(), c, d->rects(c, r));
}

void regionFrame(wmfAPI *api, wmfPolyRectangle_t *r)
{
    Player::Impl *d = impl(api);
    if (!d->drawing())
        return;
    const DeviceContext c = d->context(r->dc);
    const QSizeF frame(std::max(1.0, r->width * std::abs(c.mapping.ax)),
                       std::max(1.0, r->height * std::abs(c.mapping.ay)));
    d->drawer->regionFrame(d->current(), c, d->rects(c, r), frame);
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
    // In ems: libwmf multiplies by the font height for the text extents it scans. Only the scan
    // box needs them, and only a file without a size of its own has its size from that box;
    // measuring took a tenth of the opening of a file with many texts. The face is still looked
    // up here, while the application surely exists: a play still running as the program ends
    // would otherwise be the first to ask Qt's font database, after it has gone.
    Player::Impl *d = impl(api);
    const FontRequest &request = d->requestOf(font);
    if (!d->file->size.isEmpty())
        return float(d->drawer->emWidth(request, QString()));
    return float(d->drawer->emWidth(request, decodeText(QByteArray(str), request)));
}

void installBackEnd(wmfAPI *api)
{
    auto *fr = static_cast<wmfFunctionReference *>(api->function_reference);
    fr->device_begin = guarded<deviceBegin>;
    fr->draw_pixel = guarded<drawPixel>;
    fr->draw_pie = guarded<drawArc>;
    fr->draw_chord = guarded<drawArc>;
    fr->draw_arc = guarded<drawArc>;
    fr->draw_ellipse = guarded<drawEllipse>;
    fr->draw_line = guarded<drawLine>;
    fr->poly_line = guarded<polyLine>;
    fr->draw_polygon = guarded<drawPolygon>;
    fr->draw_rectangle = guarded<drawRectangle>;
    fr->rop_draw = guarded<ropDraw>;
    fr->flood_exterior = guarded<floodExterior>; // the record checks play every fill in that form
    fr->bmp_draw = guarded<bmpDraw>;
    fr->bmp_read = guarded<bmpRead>;
    fr->bmp_free = guarded<bmpFree>;
    fr->draw_text = guarded<drawText>;
    fr->region_frame = guarded<regionFrame>;
    fr->region_paint = guarded<regionPaint>;
    fr->region_clip = guarded<regionClip>;
}

int readInput(void *input)
{
    return static_cast<Input *>(input)->read();
}

int seekInput(void *input, long at)
{
    return static_cast<Input *>(input)->seek(at);
}

long tellInput(void *input)
{
    return static_cast<Input *>(input)->tell();
}

ErrorNumber errorFor(wmf_error_t error, const Budget &budget)
{
    return error == wmf_E_InsMem || budget.exceeded ? ErrorNumber::OutOfMemory
                                                    : ErrorNumber::InvalidPicture;
}

} // namespace

Player::Player(std::unique_ptr<Impl> impl) : d(std::move(impl)) { }

Player::~Player() = default;

std::unique_ptr<Player> Player::create(std::shared_ptr<const Metafile> file,
                                       ErrorNumber &errorNumber)
{
    auto d = std::make_unique<Impl>();
    d->file = std::move(file);
    // The scan measures text before the natural size is known; the drawer's faces do not
    // depend on it.
    d->drawer.emplace(d->file, QSizeF());

    wmfAPI_Options options{};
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
    d->fontData.map = guarded<mapFont>;
    d->fontData.stringwidth = guarded<stringWidth>;
    d->api->font_data = &d->fontData;

    d->stream = withoutObjectColours(*d->file);
    d->input.emplace(*d->file, d->stream);
    error = wmf_bbuf_input(d->api, readInput, seekInput, tellInput, &*d->input);
    wmfD_Rect box{};
    d->input->start(scanTime);
    if (error == wmf_E_None)
        error = wmf_scan(d->api, 0, &box);
    if (error != wmf_E_None || d->outOfMemory) {
        errorNumber = d->outOfMemory ? ErrorNumber::OutOfMemory : errorFor(error, d->budget);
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
    d->drawer.emplace(d->file, d->natural);
    return std::unique_ptr<Player>(new Player(std::move(d)));
}

QSizeF Player::size() const
{
    return d->natural;
}

RenderOutcome Player::play(QPainter &painter, QSizeF view, const std::stop_token &stop)
{
    if (!d->api || d->api->err != wmf_E_None)
        return RenderOutcome::Undecodable;
    d->view = view;
    d->outOfMemory = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    d->drawer->start(painter, view, qint64(budgetBytes - d->budget.used));
    d->input->start(playTime, stop);
    wmfD_Rect box{};
    const wmf_error_t error = wmf_play(d->api, 0, &box);
    d->drawer->finish();
    painter.restore();
    if (d->outOfMemory || error == wmf_E_InsMem)
        return RenderOutcome::OutOfMemory;
    if (stop.stop_requested())
        return RenderOutcome::Cancelled;
    return error == wmf_E_None ? RenderOutcome::Drawn : RenderOutcome::Undecodable;
}

} // namespace picture::wmf
