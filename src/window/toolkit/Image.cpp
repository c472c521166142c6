#include "window/toolkit/Image.h"

#include "window/toolkit/Form.h"
#include "window/toolkit/ImageView.h"
#include "window/toolkit/Sizes.h"

namespace toolkit {

Image::Image(Container &container, Bounds bounds)
    : Control(container, new ImageView, bounds)
    , m_view(static_cast<ImageView *>(widget()))
    , m_width(bounds.Width)
    , m_height(bounds.Height)
{
    m_view->onDecodeFailure([this] { raiseUserEvent(m_renderFailure); });
}

void Image::setPicture(const picture::Picture &picture)
{
    const bool takesSize = !m_view->stretch() && !picture.isEmpty();
    const QSize natural = picture.naturalSize();
    const float width = takesSize ? form().twips(natural.width()) : m_width;
    const float height = takesSize ? form().twips(natural.height()) : m_height;
    checkedPixels(form(), width); // a size the view cannot take refuses the picture
    checkedPixels(form(), height);
    m_view->setPicture(picture);
    resizeView(width, height);
}

bool Image::Stretch() const
{
    return m_view->stretch();
}

void Image::setStretch(bool stretch)
{
    m_view->setStretch(stretch);
}

bool Image::Visible() const
{
    return !m_view->isHidden();
}

void Image::setVisible(bool visible)
{
    m_view->setVisible(visible);
}

void Image::setWidth(float width)
{
    checkedPixels(form(), width);
    resizeView(width, m_height);
}

void Image::setHeight(float height)
{
    checkedPixels(form(), height);
    resizeView(m_width, height);
}

void Image::resizeView(float width, float height)
{
    m_view->resize(checkedPixels(form(), width), checkedPixels(form(), height));
    m_width = width;
    m_height = height;
}

} // namespace toolkit
