#include "picture/wmf/WmfPicture.h"

#include "picture/wmf/WmfPlayer.h"
#include "picture/wmf/WmfRecords.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace picture::wmf {

namespace {

// A flood fill spreads over what is drawn, and a part of the view holds only part of that: a
// fill that starts outside the part, or runs out of it and back, would come out as it does not
// in the whole picture. A file with flood fills is drawn over the whole view, up to this many
// pixels (a fill over 14 megapixels and the drawing under it took 0.35 s), and the part cut out
// of it.
constexpr qint64 mostFloodFillPixels = qint64(4096) * 2048;

class WmfSource final : public Source
{
public:
    WmfSource(std::shared_ptr<const Metafile> file, std::unique_ptr<Player> player)
        : m_file(std::move(file)), m_player(std::move(player)), m_floodFills(hasFloodFills(*m_file))
    { }

    QSize naturalSize() const override
    {
        // Rounded, but at least one pixel each way: 0.3 by 40.6 gives 1 by 41.
        const QSizeF size = m_player->size();
        return {std::max(1, int(std::lround(size.width()))),
                std::max(1, int(std::lround(size.height())))};
    }

    std::span<const std::uint8_t> bytes() const override
    {
        return {reinterpret_cast<const std::uint8_t *>(m_file->source.constData()),
                std::size_t(m_file->source.size())};
    }

    Rendering render(const RenderRequest &request) override
    {
        const QSize view = request.view;
        const QRect visible = request.visible & QRect(QPoint(0, 0), view);
        if (visible.isEmpty())
            return {};
        const QRect drawn =
                m_floodFills && qint64(view.width()) * view.height() <= mostFloodFillPixels
                ? QRect(QPoint(0, 0), view)
                : visible;
        QImage image(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return Rendering::failed(RenderOutcome::OutOfMemory);
        image.fill(Qt::transparent);
        {
            const std::lock_guard lock(m_playing); // one libwmf player, one play at a time
            QPainter painter(&image);
            painter.translate(-drawn.topLeft());
            if (const RenderOutcome played = m_player->play(painter, QSizeF(view), request.stop);
                played != RenderOutcome::Drawn)
                return Rendering::failed(played);
        }
        if (drawn != visible)
            image = image.copy(visible.translated(-drawn.topLeft()));
        if (image.isNull())
            return Rendering::failed(RenderOutcome::OutOfMemory);
        return {image, QRectF(visible)};
    }

private:
    std::shared_ptr<const Metafile> m_file;
    std::unique_ptr<Player> m_player;
    bool m_floodFills;
    std::mutex m_playing;
};

} // namespace

bool isWmf(const QByteArray &head)
{
    if (head.size() < 4)
        return false;
    // Low byte first: D7 CD reads as 0xCDD7. Without uchar, a byte above 7F could turn negative
    // and spoil the word.
    const auto word = [&head](int at) { return uchar(head[at]) | uchar(head[at + 1]) << 8; };
    if (word(0) == 0xCDD7 && word(2) == 0x9AC6)
        return true;
    return (word(0) == 1 || word(0) == 2) && word(2) == 9;
}

Result<std::shared_ptr<Source>> open(QByteArray bytes)
{
    if (bytes.size() > maxFileBytes)
        return ErrorNumber::OutOfMemory;
    if (!isWmf(bytes))
        return ErrorNumber::InvalidPicture;
    auto file = std::make_shared<Metafile>(prepare(std::move(bytes)));
    if (file->error)
        return *file->error;
    ErrorNumber error = ErrorNumber::InvalidPicture;
    std::unique_ptr<Player> player = Player::create(file, error);
    // create() puts the reason in error when it returns null.
    if (!player)
        return error;
    return std::shared_ptr<Source>(std::make_shared<WmfSource>(std::move(file), std::move(player)));
}

} // namespace picture::wmf
