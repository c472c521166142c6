#include "picture/wmf/WmfClip.h"

#include "picture/wmf/WmfMapping.h"
#include "picture/wmf/WmfRecords.h"

#include <QPainter>

#include <cmath>

namespace picture::wmf {

namespace {

// Real files handle some ten thousand pieces of clip in a play; a file that changes a complex
// clip before every shape would take minutes. Past this, the clip stays as it is.
constexpr qint64 mostClipWork = 2'000'000;

QRegion regionOf(const QRectF &r)
{
    const QRectF n = r.normalized();
    const QPoint from(int(std::lround(n.left())), int(std::lround(n.top())));
    const QPoint to(int(std::lround(n.right())), int(std::lround(n.bottom())));
    return to.x() > from.x() && to.y() > from.y() ? QRegion(QRect(from, to - QPoint(1, 1)))
                                                  : QRegion();
}

} // namespace

void Clip::reset(const QRect &visible)
{
    m_clip.reset();
    m_saved.clear();
    m_excluded.clear();
    m_visible = visible;
    m_work = 0;
}

bool Clip::follow(const Metafile &file, const Record &record, const Mapping &m)
{
    const auto p = [&](quint32 i) { return double(file.param(record, i)); };
    if (record.function == ExcludeClipRect) {
        const QRect r = regionOf(QRectF(m.logical(p(3), p(2)), m.logical(p(1), p(0))))
                                .boundingRect()
                                .intersected(m_visible);
        if (!r.isEmpty())
            m_excluded.push_back(r);
        return false;
    }
    bool changed = false;
    if (record.function != RestoreDc)
        changed = takeExcluded();
    else
        m_excluded.clear(); // of the state being dropped
    switch (record.function) {
    case SaveDc:
        m_saved.push_back(m_clip);
        return changed;
    case RestoreDc:
        if (m_saved.empty())
            return false;
        m_clip = m_saved.back();
        m_saved.pop_back();
        return true;
    case IntersectClipRect: {
        const QRegion r = regionOf(QRectF(m.logical(p(3), p(2)), m.logical(p(1), p(0))));
        m_clip = m_clip ? *m_clip & r : r;
        return true;
    }
    case OffsetClipRgn:
        if (m_clip)
            m_clip->translate(int(std::lround(p(1) * m.unitX())),
                              int(std::lround(p(0) * m.unitY())));
        return true;
    case SelectClipRegion: {
        if (record.region < 0)
            return false;
        // Scans of a top, a bottom and pairs of left and right, after a fixed part.
        const Record &created = file.records[size_t(record.region)];
        const auto q = [&](quint32 i) { return file.param(created, i); };
        std::vector<QRect> pieces;
        quint32 start = 11;
        for (quint32 scan = 0, scans = quint16(q(5)); scan < scans; ++scan) {
            const quint32 count = quint16(q(start));
            for (quint32 i = 0; i + 1 < count; i += 2) {
                const QRect piece = regionOf(QRectF(m.logical(q(start + 3 + i), q(start + 1)),
                                                    m.logical(q(start + 4 + i), q(start + 2))))
                                            .boundingRect()
                                            .intersected(m_visible);
                if (!piece.isEmpty())
                    pieces.push_back(piece);
            }
            start += count + 4;
        }
        m_clip = unite(pieces, 0, pieces.size());
        return true;
    }
    default:
        return changed;
    }
}

bool Clip::takeExcluded()
{
    if (m_excluded.empty())
        return false;
    // Windows excludes all; so many pieces make every later clip slow, and real files need
    // under a thousand.
    constexpr int mostPieces = 4096;
    const QRegion base = m_clip ? *m_clip : QRegion(m_visible);
    m_work += base.rectCount() + qint64(m_excluded.size());
    if (base.rectCount() < mostPieces && m_work < mostClipWork)
        m_clip = base - unite(m_excluded, 0, m_excluded.size());
    m_excluded.clear();
    return true;
}

void Clip::apply(QPainter &painter)
{
    if (m_work >= mostClipWork)
        return;
    m_work += m_clip ? m_clip->rectCount() : 0;
    // Not setClipping(false): Qt 6.4 then ignores a following clip of several rectangles, once
    // a rectangular clip has been set.
    painter.setClipRegion(m_clip ? *m_clip : QRegion(), m_clip ? Qt::ReplaceClip : Qt::NoClip);
}

QRegion Clip::unite(const std::vector<QRect> &rects, size_t from, size_t to)
{
    // By halves: uniting one rectangle at a time takes quadratic time.
    if (to <= from)
        return {};
    if (to - from == 1)
        return QRegion(rects[from]);
    const size_t middle = from + (to - from) / 2;
    return unite(rects, from, middle) | unite(rects, middle, to);
}

} // namespace picture::wmf
