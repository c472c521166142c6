#pragma once

// How a picture turns from its stored orientation to upright: its sizes, rectangles and pixels.

#include <QImage>
#include <QImageIOHandler>
#include <QRect>
#include <QSize>

namespace picture::raster {

// A picture's stored orientation against its upright one, as told by its metadata (EXIF).
// Qt's reader clips and scales in stored orientation and turns the result upright afterwards.
class Orientation
{
public:
    explicit Orientation(QImageIOHandler::Transformations toUpright = {}) : m_toUpright(toUpright)
    { }
    // The orientation EXIF numbers 1 to 8; anything else is upright as stored.
    static Orientation fromExif(int orientation);

    bool isUpright() const { return m_toUpright == QImageIOHandler::TransformationNone; }
    // The stored size of a picture that is `upright` in size when turned upright.
    QSize storedSize(QSize upright) const;
    QSize uprightSize(QSize stored) const { return storedSize(stored); }
    // The stored pixels that turn into `rect` of an upright picture of size `upright`.
    QRect storedRect(QRect rect, QSize upright) const;
    // Stored pixels turned upright.
    QImage upright(QImage stored) const;

private:
    bool swapsAxes() const { return m_toUpright & QImageIOHandler::TransformationRotate90; }

    QImageIOHandler::Transformations m_toUpright;
};

} // namespace picture::raster
