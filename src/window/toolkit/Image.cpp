/*
 * Shows a picture in a view whose size is set in twips, and has further pictures prepared ahead.
 * Sizes pass through the form's pixel check on their way to the view, and the twips last accepted
 * are kept here. Prefetching repeats the same conversion, so that the prepared size matches the
 * one shown later.
 */
#include "window/toolkit/Image.h"

#include "error/Error.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/internal/ImageView.h"
#include "window/toolkit/internal/Twips.h"

#include <cmath>

namespace toolkit {

Image::Image(Container &container, Bounds bounds)
    : Control(container, new ImageView, bounds)
    , m_view(static_cast<ImageView *>(widget()))
    , m_width(bounds.Width)
    , m_height(bounds.Height)
{
    // The handler is looked up when a failure occurs, so one set after construction still counts.
    m_view->onDecodeFailure([this] { raiseUserEvent(m_renderFailure); });
}

void Image::setPicture(const picture::Picture &picture)
{
    // Unstretched, the picture sets the size: 200 pixels at 96 dpi make 3000 twips. An empty
    // picture, or a stretched view, keeps the present size.
    const bool takesSize = !m_view->stretch() && !picture.isEmpty();
    const QSize natural = picture.naturalSize();
    const float width = takesSize ? form().twips(natural.width()) : m_width;
    const float height = takesSize ? form().twips(natural.height()) : m_height;
    // resizeView checks as well, but only after the view has taken the new picture; a refusal must
    // come before that.
    form().checkedPixels(width); // a size the view cannot take refuses the picture
    form().checkedPixels(height);
    m_view->setPicture(picture);
    resizeView(width, height);
}

void Image::onShown(std::function<void()> handler)
{
    m_view->onShown(std::move(handler));
}

void Image::onWaiting(std::function<void()> handler)
{
    m_view->onWaiting(std::move(handler));
}

double Image::aheadSeconds() const
{
    return m_view->ahead().lastSeconds();
}

void Image::prefetch(const std::vector<std::string> &paths, const std::string &sizing,
                     std::function<std::optional<Extent>(Extent natural)> sizeFor, bool soon)
{
    const qreal ratio = m_view->devicePixelRatioF();
    const QWidget *field = m_view->parentWidget();
    // In device pixels, like the sizes from viewFor; without a parent it stays an invalid size.
    const QSize seen = field ? field->size() * ratio : QSize();
    // Sizes the way setPicture, setWidth and setHeight would, then in device pixels.
    auto viewFor = [sizeFor = std::move(sizeFor), dpi = double(form().dpi()),
                    ratio](QSize natural) -> std::optional<QSize> {
        // Uses only captured copies, no widget, so it does not depend on the form's thread;
        // sizeFor has to allow the same.
        try {
            const std::optional<Extent> size = sizeFor({twipsFromPixels(natural.width(), dpi),
                                                        twipsFromPixels(natural.height(), dpi)});
            if (!size)
                return std::nullopt;
            // Whole logical pixels come first, then the ratio: 1515 twips at 96 dpi are 101
            // pixels, and at ratio 1.5 they round to 152.
            return QSize(int(std::lround(Form::checkedPixels(size->Width, dpi) * ratio)),
                         int(std::lround(Form::checkedPixels(size->Height, dpi) * ratio)));
        } catch (const Error &) {
            return std::nullopt;
        }
    };
    std::vector<work::Prefetch::Wish> wishes;
    wishes.reserve(paths.size());
    for (const std::string &path : paths)
        wishes.push_back({path, viewFor, seen, sizing, soon});
    m_view->ahead().ahead(std::move(wishes));
}

bool Image::Stretch() const
{
    return m_view->stretch();
}

void Image::setStretch(bool stretch)
{
    m_view->setStretch(stretch);
}

void Image::setWidth(float width)
{
    resizeView(width, m_height);
}

void Image::setHeight(float height)
{
    resizeView(m_width, height);
}

// Both sizes are checked before either is set: a refused one changes nothing.
void Image::resizeView(float width, float height)
{
    m_view->resize(form().checkedPixels(width), form().checkedPixels(height));
    // Kept as given rather than read back from whole pixels, so setHeight later passes on the
    // exact width.
    m_width = width;
    m_height = height;
}

} // namespace toolkit
