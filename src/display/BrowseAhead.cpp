#include "window/frmZinoskop.h"

#include "display/Scale.h"

#include <optional>
#include <vector>

// Once a picture is on show and the window is idle, the file list's entries beside it are
// rendered ahead at the size BildAnpassen would give them, so that a step to either is shown at
// once. Nothing here changes what is shown: BildAnpassen still loads the file, and what was made
// ahead is used only for the same bytes.
void frmZinoskop::NachbarbilderVorbereiten()
{
    std::vector<std::string> neighbours;
    for (const int offset : {1, -1}) {
        const std::string name = filAuswahl.entryBeside(offset);
        if (!name.empty())
            neighbours.push_back(dirAuswahl.Path() + "/" + name);
    }
    const int16_t index = lstGröße.ListIndex();
    const float fieldWidth = sngFeldBreite;
    const float fieldHeight = sngFeldHoehe;
    // BildAnpassen's steps 7 to 9, on copies: it runs on another thread.
    auto sizeFor = [index, fieldWidth,
                    fieldHeight](toolkit::Extent natural) -> std::optional<toolkit::Extent> {
        const std::optional<display::Size> view =
                display::zoomedView(index, {fieldWidth, fieldHeight},
                                    {natural.Width, natural.Height});
        if (!view)
            return std::nullopt;
        return toolkit::Extent{view->width, view->height};
    };
    imgAnzeige.prefetch(neighbours,
                        std::to_string(index) + " " + std::to_string(fieldWidth) + "x"
                                + std::to_string(fieldHeight),
                        sizeFor);
}
