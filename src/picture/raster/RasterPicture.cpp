#include "RasterPicture.h"

#include "Resampler.h"

#include "picture/DecodeWindow.h"
#include "picture/Orientation.h"

#include <optional>

namespace picture::raster {

namespace {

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
    {
        const Size stored = m_decoder->header().size;
        m_natural = m_orientation.uprightSize(QSize(stored.width, stored.height));
    }

    QSize naturalSize() const override { return m_natural; }
    Rendering render(const RenderRequest &request) override;

private:
    QByteArray m_snapshot; // what the decoder reads
    std::unique_ptr<RowDecoder> m_decoder;
    Orientation m_orientation;
    QSize m_natural;
};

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
    if (const Failure failure = m_decoder->decode(decode, resampler); failure != Failure::None)
        return Rendering::failed(outcomeOf(failure));

    std::vector<std::uint32_t> pixels = resampler.take();
    QImage image =
            imageOf(std::move(pixels), QSize(cut.width, cut.height), m_decoder->header().hasAlpha);
    return {m_orientation.upright(std::move(image)), window->target};
}

} // namespace

std::shared_ptr<Source> rasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder)
{
    return std::make_shared<RasterPicture>(std::move(snapshot), std::move(decoder));
}

} // namespace picture::raster
