#include "RasterPicture.h"

#include "ColourTransform.h"
#include "Resampler.h"
#include "RowPipe.h"

#include "DecodeWindow.h"
#include "Orientation.h"
#include "picture/Snapshot.h"

#include <optional>
#include <thread>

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

RenderOutcome outcomeOf(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return RenderOutcome::Drawn;
    case Failure::Undecodable:
        return RenderOutcome::Undecodable;
    case Failure::OutOfMemory:
        return RenderOutcome::OutOfMemory;
    case Failure::Cancelled:
        return RenderOutcome::Cancelled;
    }
    return RenderOutcome::Undecodable;
}

// The resampler's pixels as a QImage that owns them, without a copy.
QImage imageOf(std::vector<std::uint32_t> pixels, QSize size, bool alpha)
{
    auto *owned = new std::vector<std::uint32_t>(std::move(pixels));
    return QImage(
            reinterpret_cast<uchar *>(owned->data()), size.width(), size.height(),
            qsizetype(size.width()) * 4,
            alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
            [](void *vector) { delete static_cast<std::vector<std::uint32_t> *>(vector); }, owned);
}

class RasterPicture final : public Source
{
public:
    RasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder)
        : m_snapshot(std::move(snapshot))
        , m_decoder(std::move(decoder))
        , m_orientation(Orientation::fromExif(m_decoder->header().orientation))
        , m_colour(ColourConversion::rgb(m_decoder->header().iccProfile))
    {
        const Size stored = m_decoder->header().size;
        m_natural = m_orientation.uprightSize(QSize(stored.width, stored.height));
    }

    QSize naturalSize() const override { return m_natural; }
    std::span<const std::uint8_t> bytes() const override { return bytesOf(m_snapshot); }
    Rendering render(const RenderRequest &request) override;

private:
    Failure decodeInto(const DecodeRequest &request, Resampler &resampler) const;
    Failure decodeWithEarlyScans(const DecodeRequest &request, Resampler &resampler, Size target,
                                 const RenderRequest &render, QRectF place) const;
    Rendering renderingOf(Resampler &resampler, QRectF place) const;

    QByteArray m_snapshot; // what the decoder reads
    std::unique_ptr<RowDecoder> m_decoder;
    Orientation m_orientation;
    ColourConversion m_colour; // built at the first render
    QSize m_natural;
};

// Large decodes hand their rows to the resampler on a second thread: decoding and resampling
// then take about as long as decoding alone.
Failure RasterPicture::decodeInto(const DecodeRequest &request, Resampler &resampler) const
{
    const std::int64_t pixels = std::int64_t(request.rows.size()) * request.columns.size();
    if (pixels < PipedPixels || std::thread::hardware_concurrency() < 2)
        return m_decoder->decode(request, resampler);
    RowPipe pipe(resampler, request.columns.size());
    const Failure failure = m_decoder->decode(request, pipe);
    pipe.finish();
    return failure;
}

// The first scans' rendering goes to the preview as soon as it is complete; the final rows follow
// from the same read-in.
Failure RasterPicture::decodeWithEarlyScans(const DecodeRequest &request, Resampler &resampler,
                                            Size target, const RenderRequest &render,
                                            QRectF place) const
{
    Resampler early(request.scaled, target, resampler.clip());
    const std::int64_t pixels = std::int64_t(request.rows.size()) * request.columns.size();
    if (pixels < PipedPixels || std::thread::hardware_concurrency() < 2)
        return m_decoder->decodeInScans(
                request, early, [&] { render.preview(renderingOf(early, place)); }, resampler);
    RowPipe earlyPipe(early, request.columns.size());
    RowPipe pipe(resampler, request.columns.size());
    const Failure failure = m_decoder->decodeInScans(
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
    std::vector<std::uint32_t> pixels = resampler.take();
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
        return {};
    const QSize target = m_orientation.storedSize(request.view);
    const QRect clip = m_orientation.storedRect(window->clip, request.view);

    const Size scaled = m_decoder->scaledSize(sizeOf(target));
    Resampler resampler(scaled, sizeOf(target),
                        Rect{clip.x(), clip.y(), clip.width(), clip.height()});
    const Rect cut = resampler.clip();
    if (cut.width <= 0 || cut.height <= 0)
        return {};
    const DecodeRequest decode{scaled, resampler.rows(), resampler.columns(), request.stop};
    const bool previewed = request.preview && m_decoder->decodesInScans()
            && m_decoder->foreseenSeconds(decode) > PreviewAfterSeconds;
    const Failure failure = previewed
            ? decodeWithEarlyScans(decode, resampler, sizeOf(target), request, window->target)
            : decodeInto(decode, resampler);
    if (failure != Failure::None)
        return Rendering::failed(outcomeOf(failure));
    return renderingOf(resampler, window->target);
}

} // namespace

std::shared_ptr<Source> rasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder)
{
    return std::make_shared<RasterPicture>(std::move(snapshot), std::move(decoder));
}

} // namespace picture::raster
