#pragma once

// How a render or a decode ended: one word for the engine, the picture facade and the view alike.

namespace picture {

enum class RenderOutcome {
    Drawn, // every row asked for is delivered; a render's image holds the pixels (null when nothing
           // of the picture is visible)
    Undecodable, // the header was readable, the pixels are not: the picture cannot be shown
    OutOfMemory, // the pixels would take more memory than a render may have
    Cancelled, // the request was superseded (its stop token set) before it ended
};

} // namespace picture
