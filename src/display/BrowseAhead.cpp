#include "window/frmZinoskop.h"

#include "display/Scale.h"

#include <optional>
#include <vector>

// Once a picture is on show and the window is idle, the file list's entries beside it are
// rendered ahead at the size BildAnpassen would give them, so that a step to either is shown at
// once. Nothing here changes what is shown: BildAnpassen still loads the file, and what was made
// ahead is used only for the same bytes.
// While a key is held, the one picture the key will reach once its render is done is rendered
// at once instead (see HoldAhead), and kept while the key approaches it.
bool frmZinoskop::TasteGehalten()
{
    if (strBilddatei != m_vorigeDatei) {
        // A held key moves a row at a time, more where the window fell behind; the picture
        // before tells which way. Quick clicks to and fro are turns, and one further off is
        // no step of a hold.
        const std::string folder = dirAuswahl.Path() + "/";
        const auto cameFrom = [&](int offset) {
            const std::string name = filAuswahl.entryBeside(offset);
            return !name.empty() && m_vorigeDatei == folder + name;
        };
        int direction = 0;
        for (int k = 1; k <= display::HoldAhead::maxStep && direction == 0; ++k)
            direction = cameFrom(-k) ? 1 : cameFrom(k) ? -1 : 0;
        const auto now = display::HoldAhead::Clock::now();
        if (direction == 0)
            m_halten.jumped(now);
        else
            m_halten.stepped(now, direction);
        m_vorigeDatei = strBilddatei;
    }
    return m_halten.lead(imgAnzeige.aheadSeconds()) > 0;
}

void frmZinoskop::NachbarbilderVorbereiten()
{
    const std::string folder = dirAuswahl.Path() + "/";
    auto beside = [&](int offset) {
        const std::string name = filAuswahl.entryBeside(offset);
        return name.empty() ? name : folder + name;
    };
    TasteGehalten();
    const int direction = m_halten.direction();
    const int lead = m_halten.lead(imgAnzeige.aheadSeconds());
    std::vector<std::string> neighbours;
    if (lead > 0) {
        std::string target;
        for (int k = 1; k <= display::HoldAhead::maxLead && target.empty(); ++k)
            if (!m_halten.target.empty() && beside(k * direction) == m_halten.target)
                target = m_halten.target;
        for (int k = lead; k >= 1 && target.empty(); --k)
            target = beside(k * direction);
        m_halten.target = target;
        if (!target.empty())
            neighbours.push_back(target);
    } else {
        m_halten.target.clear();
        for (const int offset : {direction, -direction})
            if (std::string path = beside(offset); !path.empty())
                neighbours.push_back(std::move(path));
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
                        sizeFor, lead > 0);
}
