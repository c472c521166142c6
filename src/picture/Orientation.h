#pragma once

#include <QImageIOHandler>
#include <QRect>
#include <QSize>

namespace picture {

// A picture's stored orientation against its upright one, as told by its metadata (EXIF).
// Qt's reader clips and scales in stored orientation and turns the result upright afterwards.
class Orientation
{
public:
    explicit Orientation(QImageIOHandler::Transformations toUpright = {}) : m_toUpright(toUpright)
    { }

    // The stored size of a picture that is `upright` in size when turned upright.
    QSize storedSize(QSize upright) const;
    QSize uprightSize(QSize stored) const { return storedSize(stored); }
    // The stored pixels that turn into `rect` of an upright picture of size `upright`.
    QRect storedRect(QRect rect, QSize upright) const;

private:
    bool swapsAxes() const { return m_toUpright & QImageIOHandler::TransformationRotate90; }

    QImageIOHandler::Transformations m_toUpright;
};

} // namespace picture
