#pragma once

// The widget behind the image control, which renders only what is visible of its picture, and
// the count of its paints for the drivers.

#include "picture/Picture.h"
#include "work/BackgroundRender.h"
#include "work/Prefetch.h"

#include <QWidget>

#include <functional>

namespace toolkit {

// How often views have painted their own picture's renderings, of all views on the window's
// thread: coarse previews, and final ones. Lets a driver tell when each came on screen.
struct PaintsShown
{
    int previews = 0;
    int finals = 0;
};
PaintsShown paintsShown();

// The widget behind an Image. It paints the visible part of its picture from renderings made
// away from the window's thread, which it keeps until the picture, the view's size or the
// visible part change; until a new rendering is ready it paints what it has.
class ImageView : public QWidget
{
public:
    explicit ImageView(QWidget *parent = nullptr);

    void setPicture(const picture::Picture &picture);
    const picture::Picture &picture() const { return m_picture; }
    void setStretch(bool stretch);
    bool stretch() const { return m_stretch; }
    // Called when the picture cannot be drawn: the header was readable, the pixels are not (or
    // would take more memory than a render may have). Not called once another picture took its
    // place.
    void onDecodeFailure(std::function<void()> handler) { m_decodeFailure = std::move(handler); }
    // Called once a picture's final rendering has come, before the paint that shows it; held
    // while the window waits (see work::deliver).
    void onShown(std::function<void()> handler) { m_shownHandler = std::move(handler); }
    // Called when a picture's rendering is not there at its first paint, once per picture; held
    // while the window waits.
    void onWaiting(std::function<void()> handler) { m_waitingHandler = std::move(handler); }
    // Renders pictures ahead that the view may be given next.
    work::Prefetch &ahead() { return m_ahead; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize viewSize(qreal ratio) const;
    work::RenderWish wish() const;
    void judgeUnseen();
    void received(const work::RenderWish &wish, const picture::Rendering &rendering, bool final);
    void show(const work::RenderWish &wish, const picture::Rendering &rendering, bool final);
    void waitingFor(const work::RenderWish &wish);

    picture::Picture m_picture;
    bool m_stretch = false;
    std::function<void()> m_decodeFailure;
    std::function<void()> m_shownHandler;
    std::function<void()> m_waitingHandler;
    unsigned long long m_waitedFor = 0; // the picture onWaiting was last called for

    // The rendering on show: final, or a preview of the wish being rendered.
    struct Shown
    {
        work::RenderWish wish;
        picture::Rendering rendering;
        bool final = false;
    } m_shown;
    bool m_shownStandsIn = false; // it is of an earlier load of the same bytes
    bool standsIn(const Shown &shown) const;
    unsigned long long m_pictures = 0; // counts the pictures it was given
    bool m_failed = false; // the picture's pixels did not decode: not asked for again
    work::BackgroundRender m_render;
    work::Prefetch m_ahead;
};

} // namespace toolkit
