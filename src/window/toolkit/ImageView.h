#pragma once

#include "picture/Picture.h"

#include <QWidget>

#include <functional>

namespace toolkit {

// The widget behind an Image. It paints the visible part of its picture from renderings that
// it keeps until the picture, the view's size or the visible part change. A decode that keeps the
// user waiting shows the busy cursor.
class ImageView : public QWidget
{
public:
    explicit ImageView(QWidget *parent = nullptr);

    void setPicture(const picture::Picture &picture);
    const picture::Picture &picture() const { return m_picture; }
    void setStretch(bool stretch);
    bool stretch() const { return m_stretch; }
    // Called, after the paint, when the picture cannot be decoded for it: the header was
    // readable, the pixels are not (or would take more memory than a render may have). Not
    // called once another picture took its place.
    void onDecodeFailure(std::function<void()> handler) { m_decodeFailure = std::move(handler); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize viewSize(qreal ratio) const;

    picture::Picture m_picture;
    bool m_stretch = false;
    std::function<void()> m_decodeFailure;

    struct Cached
    {
        const void *picture = nullptr;
        QSize view;
        QRect visible;
        picture::Rendering rendering;
    } m_cache;
};

} // namespace toolkit
