#include "RasterPicture.h"

#include "ColourTransform.h"
#include "ResampleBands.h"
#include "Resampler.h"
#include "RowPipe.h"

#include "DecodeWindow.h"
#include "Jobs.h"
#include "Orientation.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>

namespace picture::raster {

namespace {

// Below this many decoded pixels (about 10 ms of work) a second thread gains nothing.
constexpr std::int64_t PipedPixels = 1'000'000;

// A render foreseen to take longer than this shows a coarse preview first, when its format has
// one to give on the way; a quicker one is painted once, final at its first paint. (A baseline
// JPEG has none: its cost is its entropy data, which a 1/8 decode reads in full as well, so a
// reduced decode would come barely before the final one.)
constexpr double PreviewAfterSeconds = 0.15;

Size sizeOf(QSize size)
{
    return {size.width(), size.height()};
}

// The resampler's pixels as a QImage that owns them, without a copy.
QImage imageOf(ZeroedPixels pixels, QSize size, bool alpha)
{
    auto *owned = new ZeroedPixels(std::move(pixels));
    return QImage(
            reinterpret_cast<uchar *>(owned->data()), size.width(), size.height(),
            qsizetype(size.width()) * 4,
            alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
            [](void *vector) { delete static_cast<ZeroedPixels *>(vector); }, owned);
}

class RasterPicture final : public Source
{
public:
    RasterPicture(std::shared_ptr<JudgedSnapshot> snapshot, std::unique_ptr<RowDecoder> decoder)
        : m_snapshot(std::move(snapshot))
        , m_decoder(std::move(decoder))
        , m_orientation(Orientation::fromExif(m_decoder->header().orientation))
        , m_colour(ColourConversion::rgb(m_decoder->header().iccProfile))
    {
        const Size stored = m_decoder->header().size;
        m_natural = m_orientation.uprightSize(QSize(stored.width, stored.height));
    }

    QSize naturalSize() const override { return m_natural; }
    std::span<const std::uint8_t> bytes() const override { return bytesOf(m_snapshot->bytes()); }
    bool foundDamaged() const override { return m_snapshot->verdict() == Verdict::Damaged; }
    Rendering render(const RenderRequest &request) override;

private:
    RenderOutcome decodeJudged(const DecodeRequest &request, Resampler &resampler, Size target,
                               const RenderRequest &render, QRectF place) const;
    RenderOutcome decodeBesideCheck(const DecodeRequest &request, Resampler &resampler,
                                    Helpers *helpers) const;
    Rendering nothingToDraw(const std::stop_token &stop) const;
    // What a decode of all of the data found; a stop or a lack of memory tells nothing.
    void judgeBy(RenderOutcome failure) const
    {
        if (failure == RenderOutcome::Drawn)
            m_snapshot->judge(Verdict::Sound);
        else if (failure == RenderOutcome::Undecodable)
            m_snapshot->judge(Verdict::Damaged);
    }
    RenderOutcome decodeInto(const RowDecoder &decoder, const DecodeRequest &request,
                             Resampler &resampler, Helpers *helpers) const;
    RenderOutcome decodeWithEarlyScans(const DecodeRequest &request, Resampler &resampler,
                                       Size target, const RenderRequest &render,
                                       QRectF place) const;
    RenderOutcome decodeWhole(const DecodeRequest &request, Resampler &resampler, Size target,
                              const RenderRequest &render, QRectF place) const;
    RenderOutcome decodeMakingQuickerForm(const DecodeRequest &request, Resampler &resampler,
                                          Size target, const RenderRequest &render,
                                          QRectF place) const;
    Rendering renderingOf(Resampler &resampler, QRectF place) const;

    std::shared_ptr<JudgedSnapshot> m_snapshot; // what the decoder reads
    std::shared_ptr<const RowDecoder> m_decoder; // shared with the maker of a quicker form
    Orientation m_orientation;
    ColourConversion m_colour; // built at the first render
    QSize m_natural;
};

// Large decodes hand their rows to the resampler on a helper thread: decoding and resampling
// then take about as long as decoding alone. A decode split across threads resamples each part
// on the thread that decoded it, into its own band of the output, where the resampler allows.
RenderOutcome RasterPicture::decodeInto(const RowDecoder &decoder, const DecodeRequest &request,
                                        Resampler &resampler, Helpers *helpers) const
{
    const std::int64_t pixels = std::int64_t(request.rows.size()) * request.columns.size();
    if (pixels < PipedPixels || !helpers)
        return decoder.decode(request, resampler);
    const std::unique_ptr<ResampleBands> bands =
            request.jobs ? ResampleBands::of(resampler) : nullptr;
    DecodeRequest banded = request;
    banded.bands = bands.get();
    RowPipe pipe(resampler, request.columns.size(), helpers);
    const RenderOutcome failure = decoder.decode(banded, pipe);
    pipe.finish();
    return failure;
}

// The first scans' rendering goes to the preview as soon as it is complete; the final rows follow
// from the same read-in.
RenderOutcome RasterPicture::decodeWithEarlyScans(const DecodeRequest &request,
                                                  Resampler &resampler, Size target,
                                                  const RenderRequest &render, QRectF place) const
{
    Resampler early(request.scaled, target, resampler.clip());
    const std::int64_t pixels = std::int64_t(request.rows.size()) * request.columns.size();
    if (pixels < PipedPixels || !render.helpers)
        return m_decoder->decodeInScans(
                request, early, [&] { render.preview(renderingOf(early, place)); }, resampler);
    RowPipe earlyPipe(early, request.columns.size(), render.helpers);
    RowPipe pipe(resampler, request.columns.size(), render.helpers);
    const RenderOutcome failure = m_decoder->decodeInScans(
            request, earlyPipe,
            [&] {
                earlyPipe.finish();
                render.preview(renderingOf(early, place));
            },
            pipe);
    pipe.finish();
    return failure;
}

// After the reduction: only the field's pixels are converted.
Rendering RasterPicture::renderingOf(Resampler &resampler, QRectF place) const
{
    const Rect cut = resampler.clip();
    ZeroedPixels pixels = resampler.take();
    if (const std::optional<ColourTransform> colour = m_colour.transform())
        colour->apply(pixels.data(), int(pixels.size()));
    QImage image =
            imageOf(std::move(pixels), QSize(cut.width, cut.height), m_decoder->header().hasAlpha);
    return {m_orientation.upright(std::move(image)), place};
}

Rendering RasterPicture::render(const RenderRequest &request)
{
    // The resampler enlarges as well as it reduces, so the picture is always resampled to the
    // view's own resolution: the painter never stretches it.
    const std::optional<DecodeWindow> window =
            decodeWindow(request.view, request.view, request.visible);
    if (!window)
        return nothingToDraw(request.stop);
    const QSize target = m_orientation.storedSize(request.view);
    const QRect clip = m_orientation.storedRect(window->clip, request.view);

    const Size scaled = m_decoder->scaledSize(sizeOf(target));
    Resampler resampler(scaled, sizeOf(target),
                        Rect{clip.x(), clip.y(), clip.width(), clip.height()});
    const Rect cut = resampler.clip();
    if (cut.width <= 0 || cut.height <= 0)
        return nothingToDraw(request.stop);
    // The render's helpers, beside the one a row pipe takes, decode stripes side by side: as
    // many threads as there are helpers, so that stripes are shared out evenly among threads
    // that run at once.
    std::optional<BorrowedJobs> borrowed;
    if (request.helpers)
        borrowed.emplace(*request.helpers, 1);
    const DecodeRequest decode{scaled, resampler.rows(), resampler.columns(), request.stop,
                               borrowed ? &*borrowed : nullptr};
    const RenderOutcome failure =
            decodeJudged(decode, resampler, sizeOf(target), request, window->target);
    if (failure != RenderOutcome::Drawn)
        return Rendering::failed(failure);
    return renderingOf(resampler, window->target);
}

// Nothing of the picture is in view: still, a damaged one cannot be shown.
Rendering RasterPicture::nothingToDraw(const std::stop_token &stop) const
{
    if (m_snapshot->verdict() == Verdict::Unknown) {
        const RenderOutcome checked = m_decoder->check(stop);
        judgeBy(checked);
        if (checked != RenderOutcome::Drawn)
            return Rendering::failed(checked);
    }
    if (m_snapshot->verdict() == Verdict::Damaged)
        return Rendering::failed(RenderOutcome::Undecodable);
    return {};
}

// A render that decodes all of the data judges them itself; one that decodes less has them
// checked beside it, and what the check finds wins. Damage, once found, fails every later render
// at once.
RenderOutcome RasterPicture::decodeJudged(const DecodeRequest &request, Resampler &resampler,
                                          Size target, const RenderRequest &render,
                                          QRectF place) const
{
    const Verdict known = m_snapshot->verdict();
    if (known == Verdict::Damaged)
        return RenderOutcome::Undecodable;
    if (known == Verdict::Unknown && !m_decoder->decodesAllData(request))
        return decodeBesideCheck(request, resampler, render.helpers);
    // The first render of bytes that have a quicker form starts making it beside itself; a later
    // one waits for it, which takes less than decoding whole. Made only from data that decode:
    // judged already.
    if (m_decoder->hasQuickerForm() && !m_snapshot->makeQuickerForm(m_decoder, render.helpers)) {
        if (const std::shared_ptr<const RowDecoder> quicker = m_snapshot->quicker(request.stop))
            return decodeInto(*quicker, request, resampler, render.helpers);
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
    }
    return decodeWhole(request, resampler, target, render, place);
}

RenderOutcome RasterPicture::decodeWhole(const DecodeRequest &request, Resampler &resampler,
                                         Size target, const RenderRequest &render,
                                         QRectF place) const
{
    const bool previewed = render.preview && m_decoder->decodesInScans()
            && m_decoder->foreseenSeconds(request) > PreviewAfterSeconds;
    const auto preview = [&](const Rendering &coarse) {
        // Damage found meanwhile by another render of the same bytes: nothing more of it shows.
        if (m_snapshot->verdict() != Verdict::Damaged)
            render.preview(coarse);
    };
    const RenderRequest watched{render.view, render.visible, render.stop, preview, render.helpers};
    const RenderOutcome failure = previewed
            ? decodeWithEarlyScans(request, resampler, target, watched, place)
            : decodeInto(*m_decoder, request, resampler, render.helpers);
    judgeBy(failure);
    return failure;
}

// The check runs on a helper thread, at the speed of the format's cheapest whole decode; the
// render stops as soon as either finds damage. Where no helper is free, the check comes first.
RenderOutcome RasterPicture::decodeBesideCheck(const DecodeRequest &request, Resampler &resampler,
                                               Helpers *helpers) const
{
    std::stop_source stopDecode;
    std::stop_source stopCheck;
    const std::stop_callback forward(request.stop, [&] {
        stopDecode.request_stop();
        stopCheck.request_stop();
    });
    RenderOutcome checked = RenderOutcome::Cancelled;
    std::mutex lock;
    std::condition_variable ended;
    bool checking = false; // guarded by `lock`
    const auto check = [&] {
        RenderOutcome found = RenderOutcome::Drawn;
        try {
            found = m_decoder->check(stopCheck.get_token());
        } catch (const std::bad_alloc &) {
            found = RenderOutcome::OutOfMemory;
        }
        if (found != RenderOutcome::Drawn)
            stopDecode.request_stop();
        const std::lock_guard held(lock);
        checked = found;
        checking = false;
        ended.notify_all();
    };
    const auto waitForCheck = [&] {
        std::unique_lock held(lock);
        ended.wait(held, [&] { return !checking; });
    };
    std::function<void()> job = check;
    checking = true;
    const bool beside = helpers && helpers->startNow(job);
    if (!beside)
        check();
    DecodeRequest decode = request;
    decode.stop = stopDecode.get_token();
    RenderOutcome decoded = RenderOutcome::Cancelled;
    try {
        if (beside || checked == RenderOutcome::Drawn)
            decoded = decodeInto(*m_decoder, decode, resampler, helpers);
    } catch (...) {
        // The check is stopped and waited for, also when the decode throws.
        stopCheck.request_stop();
        waitForCheck();
        throw;
    }
    if (decoded != RenderOutcome::Drawn && decoded != RenderOutcome::Cancelled)
        stopCheck.request_stop();
    waitForCheck();

    judgeBy(decoded == RenderOutcome::Undecodable ? decoded : checked);
    if (checked != RenderOutcome::Drawn && checked != RenderOutcome::Cancelled)
        return checked;
    if (decoded != RenderOutcome::Drawn)
        return decoded;
    return checked;
}

} // namespace

std::shared_ptr<Source> rasterPicture(std::shared_ptr<JudgedSnapshot> snapshot,
                                      std::unique_ptr<RowDecoder> decoder)
{
    return std::make_shared<RasterPicture>(std::move(snapshot), std::move(decoder));
}

std::shared_ptr<Source> rasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder)
{
    return rasterPicture(JudgedSnapshot::alone(std::move(snapshot)), std::move(decoder));
}

} // namespace picture::raster
