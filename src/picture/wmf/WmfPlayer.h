#pragma once

// Plays a checked metafile with libwmf, through a drawing back end that paints with QPainter.
// libwmf's headers stay inside WmfPlayer.cpp.

#include "error/ErrorNumber.h"
#include "picture/Picture.h"

#include <QSizeF>

#include <memory>
#include <stop_token>

class QPainter;

namespace picture::wmf {

struct Metafile;

class Player
{
public:
    // Scans `file` (already prepared without error). Null with `errorNumber` set on failure.
    static std::unique_ptr<Player> create(std::shared_ptr<const Metafile> file,
                                          ErrorNumber &errorNumber);

    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    Player(Player &&) = delete;
    Player &operator=(Player &&) = delete;
    ~Player();

    // The natural size in logical pixels, unrounded: the file's, or the drawing's extent.
    QSizeF size() const;

    // Draws the whole picture stretched over a view of `view` device pixels, in the painter's
    // coordinates (which are the view's); the painter's clip decides what is drawn. Undecodable
    // when libwmf gives up part way; a play that runs out of time ends as drawn so far, one that
    // `stop` ends early as Cancelled.
    RenderOutcome play(QPainter &painter, QSizeF view, const std::stop_token &stop = {});

    struct Impl;

private:
    explicit Player(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace picture::wmf
