#include "window/toolkit/internal/ImageView.h"

#include "window/toolkit/internal/Accessible.h"
#include "work/Delivery.h"
#include "work/Probes.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QTransform>

#include <cmath>
#include <memory>

namespace toolkit {

namespace {

PaintsShown paints;

} // namespace

PaintsShown paintsShown()
{
    return paints;
}

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
    , m_render(
              *this,
              [this](const work::RenderWish &wish, const picture::Rendering &rendering) {
                  received(wish, rendering, true);
              },
              [this](const work::RenderWish &wish, const picture::Rendering &rendering) {
                  received(wish, rendering, false);
              })
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A picture made ahead that the view waits for is painted once it is there.
    m_ahead.onSettled([this] {
        if (!(m_shown.final && m_shown.wish.picture == m_pictures))
            update();
    });
    setAccessibleRole(*this, QAccessible::Graphic);
}

void ImageView::setPicture(const picture::Picture &picture)
{
    // The rendering on show stands in for the new picture only if it was made from the same
    // bytes: a file rewritten since shows nothing of what it was.
    m_shownStandsIn = standsIn(m_shown) && picture.sameBytes(m_picture);
    m_picture = picture;
    ++m_pictures;
    m_failed = false;
    m_render.cancel();
    m_ahead.unfollow();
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

// All that can be seen, not just what is exposed now, so that partial repaints reuse the
// rendering.
work::RenderWish ImageView::wish() const
{
    const qreal ratio = devicePixelRatioF();
    const QSize view = viewSize(ratio);
    const QRect seen = visibleRegion().boundingRect();
    const QRectF seenDevice(seen.topLeft() * ratio, seen.size() * ratio);
    return {m_pictures, view, seenDevice.toAlignedRect() & QRect(QPoint(0, 0), view)};
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_picture.isEmpty() || m_failed)
        return;
    const work::RenderWish wanted = wish();
    if (wanted.visible.isEmpty())
        return;

    const bool current = m_shown.final && m_shown.wish.picture == wanted.picture
            && m_shown.wish.view == wanted.view && m_shown.wish.visible.contains(wanted.visible);
    if (!current) {
        if (std::optional<picture::Rendering> made =
                    m_ahead.take(m_picture, wanted.view, wanted.visible)) {
            m_render.cancel();
            show(wanted, *made, true);
        } else {
            // A held key's picture may be on its way ahead already: rendering it a second
            // time would only slow both down.
            if (m_ahead.follow(m_picture.path()))
                m_render.awaitElsewhere(wanted);
            else
                m_render.request(m_picture, wanted);
            waitingFor(wanted);
        }
    }

    // Until the wanted rendering comes, the one on show stands in for it, moved and scaled to
    // where the new view puts it.
    if (!standsIn(m_shown) || m_shown.rendering.image.isNull())
        return;
    const QRectF target =
            QTransform::fromScale(qreal(wanted.view.width()) / m_shown.wish.view.width(),
                                  qreal(wanted.view.height()) / m_shown.wish.view.height())
                    .mapRect(m_shown.rendering.target);
    const qreal ratio = devicePixelRatioF();
    QPainter painter(this);
    painter.scale(1 / ratio, 1 / ratio);
    // No smoothing: renderings come at the view's resolution, reduced or enlarged already.
    painter.drawImage(target, m_shown.rendering.image, QRectF(m_shown.rendering.image.rect()));
    if (m_shown.wish.picture == m_pictures)
        ++(m_shown.final ? paints.finals : paints.previews);
}

// Once per picture, when it is not there at its first paint: what may come next is started now,
// rather than once this one is shown, in case the person moves on first.
void ImageView::waitingFor(const work::RenderWish &wish)
{
    if (m_waitedFor == wish.picture)
        return;
    m_waitedFor = wish.picture;
    work::deliver({this,
                   [this] {
                       if (m_waitingHandler)
                           m_waitingHandler();
                   },
                   true});
}

bool ImageView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        judgeUnseen();
    return handled;
}

// A view too small to be seen, or hidden behind its field's edges, is never painted: its picture
// is still rendered, over nothing, so that a picture that cannot be shown says so at any size.
// Asked for once the window has laid out what it changes now.
void ImageView::judgeUnseen()
{
    QTimer::singleShot(0, this, [this, picture = m_pictures] {
        if (picture != m_pictures || m_picture.isEmpty() || m_failed || !isVisible()
            || m_shown.wish.picture == m_pictures)
            return;
        const work::RenderWish wanted = wish();
        if (wanted.visible.isEmpty())
            m_render.request(m_picture, wanted);
    });
}

void ImageView::received(const work::RenderWish &wish, const picture::Rendering &rendering,
                         bool final)
{
    if (wish.picture != m_pictures)
        return;
    if (!final && m_picture.foundDamaged())
        return; // its failure is on the way
    if (final && rendering.outcome != picture::RenderOutcome::Drawn) {
        m_shown = {};
        m_shownStandsIn = false;
        m_failed = true;
        update();
        if (m_decodeFailure)
            m_decodeFailure();
        return;
    }
    show(wish, rendering, final);
    update();
}

void ImageView::show(const work::RenderWish &wish, const picture::Rendering &rendering, bool final)
{
    m_shown = {wish, rendering, final};
    if (!final || !m_shownHandler)
        return;
    // Held by the call, so that it ends also when the view goes before the call is made.
    auto pending = std::make_shared<work::PendingWork>();
    work::deliver({this,
                   [this, wish, pending] {
                       if (m_shown.final && m_shown.wish == wish && m_shownHandler)
                           m_shownHandler();
                   },
                   true});
}

// A rendering of the picture on show, or of an earlier load of the same bytes: each display-mode
// change loads the file anew.
bool ImageView::standsIn(const Shown &shown) const
{
    return shown.wish.picture == m_pictures || m_shownStandsIn;
}

} // namespace toolkit
