#pragma once

// The clip region as Windows keeps it, followed from the clip records themselves: libwmf's own
// loses excluded rectangles and says nothing of a selected region.

#include "picture/wmf/WmfMapping.h"

#include <QPointF>
#include <QRect>
#include <QRegion>

#include <optional>
#include <vector>

class QPainter;

namespace picture::wmf {

struct Metafile;
struct Record;

class Clip
{
public:
    // Starts a play over `visible`, the part of the view that is drawn.
    void reset(const QRect &visible);

    // Takes in what `record` does to the clip; true when the clip changed. Records are to come
    // in order, each once, SaveDC and RestoreDC among them.
    bool follow(const Metafile &file, const Record &record, const Mapping &m);
    // Takes the pending excluded rectangles out of the clip; true when it changed.
    bool takeExcluded();
    // Sets the clip on the painter, while the play can afford it.
    void apply(QPainter &painter);

private:
    // The clip the CreateRegion record `region` makes under `m`.
    QRegion selected(const Metafile &file, size_t region, const Mapping &m);
    static QRegion unite(const std::vector<QRect> &rects, size_t from, size_t to);

    std::optional<QRegion> m_clip; // in view pixels; none when all is drawn
    std::vector<std::optional<QRegion>> m_saved;
    std::vector<QRect> m_excluded; // not yet taken from the clip: one subtraction for a run
    QRect m_visible; // clipping elsewhere changes nothing
    qint64 m_work = 0; // pieces of clip handled in this play
    struct Selected
    {
        size_t region;
        Mapping mapping;
        QRegion clip;
    };
    std::optional<Selected> m_selected; // the region selected last
};

} // namespace picture::wmf
