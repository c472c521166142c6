#pragma once

// The image control.

#include "window/toolkit/Control.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace picture {
class Picture;
}

namespace toolkit {

class ImageView;

// Shows a picture: at its own size, or stretched over the view. Only the part of the view that
// its container leaves visible is ever decoded and drawn, however large the view.
class Image : public Control
{
public:
    Image(Container &container, Bounds bounds);

    // With Stretch false the view takes the picture's natural size; an empty picture leaves
    // the size alone.
    void setPicture(const picture::Picture &picture);

    bool Stretch() const;
    // True draws the picture scaled to the view; the view keeps its size.
    void setStretch(bool stretch);

    // Raised once a picture's final rendering has come, before the paint that shows it; never
    // while the window waits for a load or a listing.
    void onShown(std::function<void()> handler);
    // Raised when a new picture's rendering was not ready for its first paint, once per
    // picture; never while the window waits for a load or a listing.
    void onWaiting(std::function<void()> handler);
    // Renders the pictures at `paths` ahead, for when one of them is shown next in this view at
    // the size `sizeFor` gives for its natural size (both in twips; nothing: it will not be
    // shown). `sizing` names what `sizeFor` depends on. `sizeFor` runs on another thread.
    // `soon`: they are asked for in a moment, and are rendered at once.
    void prefetch(const std::vector<std::string> &paths, const std::string &sizing,
                  std::function<std::optional<Extent>(Extent natural)> sizeFor, bool soon = false);
    // How long the last picture rendered soon took to render ahead, in seconds.
    double aheadSeconds() const;

    float Width() const { return m_width; }
    float Height() const { return m_height; }
    // Negative or unrepresentable sizes fail with InvalidPropertyValue and change nothing.
    void setWidth(float width);
    void setHeight(float height);

    // Raised after a paint that found the picture's pixels beyond decoding (or beyond the memory
    // a render may have): the picture loaded, but cannot be shown. Once per picture and view.
    void onRenderFailure(std::function<void()> handler) { m_renderFailure = std::move(handler); }

private:
    void resizeView(float width, float height);

    ImageView *m_view;
    float m_width;
    float m_height;
    std::function<void()> m_renderFailure;
};

} // namespace toolkit
