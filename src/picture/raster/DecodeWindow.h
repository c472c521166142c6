#pragma once

// What one render decodes of a picture, and where the result lands in the view.

#include <QRect>
#include <QSize>

#include <optional>

namespace picture::raster {

// What one render decodes of an upright picture, and where the result goes in the view.
struct DecodeWindow
{
    QSize resolution; // the whole picture at the resolution decoded; per axis at most natural
    QRect clip; // the pixels decoded, in `resolution`'s space
    QRectF target; // `clip` in the view's pixels
};

// The window for the part `visible` of a view that shows a picture of size `natural` stretched over
// `view`. The picture is decoded no finer than the view shows it and never finer than it is, so an
// enlargement is left to the painter. Nothing when there is nothing to draw.
std::optional<DecodeWindow> decodeWindow(QSize natural, QSize view, QRect visible);

} // namespace picture::raster
