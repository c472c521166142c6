#include "window/toolkit/ImageView.h"

#include "window/toolkit/Accessible.h"
#include "window/toolkit/Busy.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <new>

namespace toolkit {

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleRole(*this, QAccessible::Graphic);
}

void ImageView::setPicture(const picture::Picture &picture)
{
    m_picture = picture;
    m_cache = {};
    // A screen reader tells which file is on show; the view's extents tell its place and size.
    const QString path = QFile::decodeName(QByteArray::fromStdString(picture.path()));
    setAccessibleDescription(QFileInfo(path).fileName());
    update();
}

void ImageView::setStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    update();
}

// The view in device pixels: the widget when stretched, else the picture's own size.
QSize ImageView::viewSize(qreal ratio) const
{
    const QSize logical = m_stretch ? size() : m_picture.naturalSize();
    return QSize(int(std::lround(logical.width() * ratio)),
                 int(std::lround(logical.height() * ratio)));
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_picture.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize view = viewSize(ratio);
    // Decode all that can be seen, not just what is exposed now, so that partial repaints
    // reuse the rendering.
    const QRect seen = visibleRegion().boundingRect();
    const QRectF seenDevice(seen.topLeft() * ratio, seen.size() * ratio);
    const QRect visible = seenDevice.toAlignedRect() & QRect(QPoint(0, 0), view);
    if (visible.isEmpty())
        return;

    if (m_cache.picture != m_picture.identity() || m_cache.view != view
        || !m_cache.visible.contains(visible)) {
        m_cache = {m_picture.identity(), view, visible, {}};
        try {
            whileBusy([&] { m_cache.rendering = m_picture.render(view, visible); });
        } catch (const std::bad_alloc &) {
            // Too large to decode now: reported like any other picture that cannot be drawn.
            m_cache.rendering = picture::Rendering::failed(picture::RenderOutcome::OutOfMemory);
        }
        // Told once per picture and view; reported after the paint, which must not change
        // other widgets.
        const picture::RenderOutcome outcome = m_cache.rendering.outcome;
        if (outcome == picture::RenderOutcome::Undecodable
            || outcome == picture::RenderOutcome::OutOfMemory) {
            const void *failed = m_picture.identity();
            QMetaObject::invokeMethod(
                    this,
                    [this, failed] {
                        if (m_picture.identity() == failed && m_decodeFailure)
                            m_decodeFailure();
                    },
                    Qt::QueuedConnection);
        }
    }
    const picture::Rendering &rendering = m_cache.rendering;
    if (rendering.image.isNull())
        return;

    QPainter painter(this);
    painter.scale(1 / ratio, 1 / ratio);
    // No smoothing: enlargements show crisp pixels, reductions come area-averaged already.
    painter.drawImage(rendering.target, rendering.image, QRectF(rendering.image.rect()));
}

} // namespace toolkit
