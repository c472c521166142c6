#include "Orientation.h"

#include <QTransform>

namespace picture::raster {

Orientation Orientation::fromExif(int orientation)
{
    using T = QImageIOHandler::Transformation;
    // Indexed by the EXIF value; as Qt's own readers map it.
    static constexpr T byExif[] = {T::TransformationNone,     T::TransformationNone,
                                   T::TransformationMirror,   T::TransformationRotate180,
                                   T::TransformationFlip,     T::TransformationFlipAndRotate90,
                                   T::TransformationRotate90, T::TransformationMirrorAndRotate90,
                                   T::TransformationRotate270};
    return Orientation(orientation >= 1 && orientation <= 8 ? byExif[orientation]
                                                            : T::TransformationNone);
}

QSize Orientation::storedSize(QSize upright) const
{
    return swapsAxes() ? upright.transposed() : upright;
}

QRect Orientation::storedRect(QRect rect, QSize upright) const
{
    const QSize stored = storedSize(upright);
    // The order Qt turns a read picture in: mirror and flip first, then a quarter turn clockwise.
    const bool mirror = m_toUpright & QImageIOHandler::TransformationMirror;
    const bool flip = m_toUpright & QImageIOHandler::TransformationFlip;
    QTransform toUpright(mirror ? -1 : 1, 0, 0, flip ? -1 : 1, mirror ? stored.width() : 0,
                         flip ? stored.height() : 0);
    if (swapsAxes())
        toUpright *= QTransform(0, 1, -1, 0, stored.height(), 0);
    // Quarter turns and reflections of whole pixels land on whole pixels: toRect() only
    // absorbs rounding noise.
    return toUpright.inverted().mapRect(QRectF(rect)).toRect();
}

QImage Orientation::upright(QImage stored) const
{
    const bool mirror = m_toUpright & QImageIOHandler::TransformationMirror;
    const bool flip = m_toUpright & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        stored = std::move(stored).mirrored(mirror, flip);
    if (swapsAxes())
        stored = stored.transformed(QTransform().rotate(90));
    return stored;
}

} // namespace picture::raster
