#pragma once

// A picture as the window knows it, whatever its format: what a render is asked for and gives,
// the helpers it may borrow, and the source behind it.

#include "picture/RenderOutcome.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

// The picture formats behind the toolkit's picture loader. Nothing here knows about widgets:
// a picture is opened once per load and decoded at paint time, only where and as finely as the
// view shows it.
namespace picture {

// Pixels for one paint of a view, and the place in the view they are drawn into.
struct Rendering
{
    QImage image; // null when there is nothing to draw
    QRectF target; // in the view's device pixels; `image` is drawn stretched over it
    RenderOutcome outcome = RenderOutcome::Drawn;

    static Rendering failed(RenderOutcome why) { return {QImage(), QRectF(), why}; }
};

// Threads a render may borrow for part of its work beside its own, handed to it by whoever runs
// the render: the picture room starts no thread of its own.
class Helpers
{
public:
    Helpers() = default;
    Helpers(const Helpers &) = delete;
    Helpers &operator=(const Helpers &) = delete;
    Helpers(Helpers &&) = delete;
    Helpers &operator=(Helpers &&) = delete;
    virtual ~Helpers() = default;

    // Starts `job` on a thread that is free now; false, with `job` left as it was, when none
    // is, and the render does that part itself.
    virtual bool startNow(std::function<void()> &job) = 0;
    // The most threads it lends at once.
    virtual int most() const = 0;
};

// What one render is asked to do.
struct RenderRequest
{
    QSize view; // the whole picture is shown stretched over this many device pixels
    QRect visible; // the part of the view to decode, inside the view's rectangle
    // Set when a newer request supersedes this one; a render checks it between rows and ends
    // as Cancelled.
    std::stop_token stop;
    // Called, on the rendering thread, with coarse renderings of `visible` on the way to the
    // final one (each drawn over the same target); may be empty.
    std::function<void(const Rendering &)> preview;
    // Where a large render finds threads to work beside it; none: it works alone.
    Helpers *helpers = nullptr;
};

// One opened picture file.
class Source
{
public:
    Source() = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    Source(Source &&) = delete;
    Source &operator=(Source &&) = delete;
    virtual ~Source() = default;

    // The picture's own size in logical pixels (96 to the inch); never empty.
    virtual QSize naturalSize() const = 0;

    // Decodes the part `visible` of a view that shows the whole picture stretched over `view`
    // (both in device pixels). Only the visible part is decoded, at no finer resolution than the
    // view needs. It may run on a thread other than the one that loaded the picture; renders of
    // one source may run at the same time.
    virtual Rendering render(const RenderRequest &request) = 0;

    // The bytes the picture was loaded from, when it keeps them; empty when it does not.
    virtual std::span<const std::uint8_t> bytes() const { return {}; }
    // Whether its data were found not to decode, by any render or check of the same bytes: every
    // render of it fails from then on.
    virtual bool foundDamaged() const { return false; }

    // The whole of `visible` at once: nothing to cancel, no previews.
    Rendering render(QSize view, QRect visible)
    {
        return render(RenderRequest{view, visible, {}, {}, nullptr});
    }
};

// Bytes a picture keeps (its file's snapshot), as the decoders read them.
inline std::span<const std::uint8_t> bytesOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

// What the image view holds: nothing, or one opened file. Cheap to copy; copies share the file.
class Picture
{
public:
    Picture() = default;
    explicit Picture(std::shared_ptr<Source> source) : m_source(std::move(source)) { }

    bool isEmpty() const { return !m_source; }
    QSize naturalSize() const { return m_source ? m_source->naturalSize() : QSize(0, 0); }
    Rendering render(const RenderRequest &request) const
    {
        return m_source ? m_source->render(request) : Rendering{};
    }
    Rendering render(QSize view, QRect visible) const
    {
        return render(RenderRequest{view, visible, {}, {}, nullptr});
    }
    // Whether both were loaded from the same bytes; false when either does not keep them.
    bool sameBytes(const Picture &other) const
    {
        if (!m_source || !other.m_source)
            return false;
        const std::span<const std::uint8_t> mine = m_source->bytes();
        const std::span<const std::uint8_t> theirs = other.m_source->bytes();
        return !mine.empty()
                && ((mine.data() == theirs.data() && mine.size() == theirs.size())
                    || std::ranges::equal(mine, theirs));
    }
    bool foundDamaged() const { return m_source && m_source->foundDamaged(); }
    // Tells two loads apart, also of the same file.
    const void *identity() const { return m_source.get(); }

    // The path it was loaded from, as the loader was given it; empty when none was.
    const std::string &path() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }

private:
    std::shared_ptr<Source> m_source;
    std::string m_path;
};

} // namespace picture
