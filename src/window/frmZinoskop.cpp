/*
 * Builds the viewer's window and joins its controls together. The constructor places them, loads
 * the two control arrays, sets the tab order and then attaches the handlers that carry events to
 * the window's methods. Form_Load sets the file pattern and fills the zoom list. Form_Resize fits
 * the display field into the room below the upper controls and notes the image's size in
 * sngFeldHoehe and sngFeldBreite.
 */
#include "window/frmZinoskop.h"

#include "display/Scale.h"

#include <algorithm>

namespace {
constexpr toolkit::Color white{255, 255, 255};
constexpr toolkit::Color darkBlue{0, 0, 192};
// In twips, and equal to the top given to picAnzeige in the constructor: Form_Resize subtracts it,
// so an inner height of 8025 leaves a field of 5025.
constexpr float fieldTop = 3000;
} // namespace

frmZinoskop::frmZinoskop()
    : Form("Zinoskop", {9660, 8025})
    , dirAuswahl(*this, {120, 120, 2055, 2340})
    , drvAuswahl(*this, {120, 2520, 2055, 315})
    , filAuswahl(*this, {2280, 120, 1815, 2430})
    , lblMaßstab(*this, {2280, 2640, 2175, 255})
    , fraDateityp(*this, {4320, 120, 1695, 2175}, "Dateitypen")
    , Label1(*this, {6240, 240, 1335, 255}, "Einstellungen")
    , frmGröße(*this, {6120, 600, 1815, 1695}, "Darstellungsmodus")
    , lstGröße(frmGröße, {240, 960, 1455, 255})
    , cmdBeenden(*this, {8160, 720, 1215, 495}, "Beenden")
    , picAnzeige(*this, {0, 3000, 4695, 4215})
    , imgAnzeige(picAnzeige, {0, 0, 4000, 4000})
{
    // The last argument is the starting tick. jpg, bmp and gif start ticked, the same three types
    // as the pattern in Form_Load, so the two must change together.
    chkDateityp.Load(0, fraDateityp, toolkit::Bounds{240, 240, 975, 375}, "jpg", 1);
    chkDateityp.Load(1, fraDateityp, toolkit::Bounds{240, 600, 975, 375}, "bmp", 1);
    chkDateityp.Load(2, fraDateityp, toolkit::Bounds{240, 960, 975, 375}, "wmf", 0);
    chkDateityp.Load(3, fraDateityp, toolkit::Bounds{240, 1320, 975, 375}, "gif", 1);
    chkDateityp.Load(4, fraDateityp, toolkit::Bounds{240, 1680, 975, 375}, "ico", 0);
    optGröße.Load(0, frmGröße, toolkit::Bounds{240, 240, 1335, 255}, "Originalgröße", true);
    optGröße.Load(1, frmGröße, toolkit::Bounds{240, 600, 1335, 255}, "Angepaßt", false);
    lblMaßstab.setColors(white, darkBlue);
    // Names for the controls without a caption of their own; the scale label speaks its text.
    drvAuswahl.setAccessibleName("Laufwerk");
    dirAuswahl.setAccessibleName("Ordner");
    filAuswahl.setAccessibleName("Dateien");
    lstGröße.setAccessibleName("Zoomstufe");
    picAnzeige.setAccessibleName("Bildfeld");
    imgAnzeige.setAccessibleName("Bild");

    // Must follow the Load calls above: asking an array for an index that is not loaded throws
    // std::out_of_range.
    setTabOrder({&drvAuswahl, &dirAuswahl, &filAuswahl, &cmdBeenden, &fraDateityp, &chkDateityp(0),
                 &chkDateityp(1), &chkDateityp(2), &chkDateityp(3), &chkDateityp(4), &frmGröße,
                 &optGröße(0), &optGröße(1), &picAnzeige, &lblMaßstab, &Label1, &lstGröße});

    onLoad([this] { Form_Load(); });
    onResize([this] { Form_Resize(); });
    cmdBeenden.onClick([this] { cmdBeenden_Click(); });
    drvAuswahl.onChange([this] { drvAuswahl_Change(); });
    dirAuswahl.onChange([this] { dirAuswahl_Change(); });
    filAuswahl.onClick([this] { filAuswahl_Click(); });
    chkDateityp.onClick([this](int16_t Index) { chkDateityp_Click(Index); });
    lstGröße.onClick([this] { lstGröße_Click(); });
    optGröße.onClick([this](int16_t Index) { optGröße_Click(Index); });
    imgAnzeige.onRenderFailure([this] { imgAnzeige_RenderFailure(); });
    imgAnzeige.onShown([this] { NachbarbilderVorbereiten(); });
    // Only a held key looks ahead before the picture is shown: a single step's picture keeps the
    // memory to itself until it is on show.
    imgAnzeige.onWaiting([this] {
        // TasteGehalten also notes the step to another file, so the call matters even when it
        // gives false.
        if (TasteGehalten())
            NachbarbilderVorbereiten();
    });
}

void frmZinoskop::Form_Load()
{
    filAuswahl.setPattern("*.jpg;*.gif;*.bmp");
    for (const display::ZoomEntry &entry : display::zoomEntries)
        lstGröße.AddItem(entry.caption);
    // Index 3 is the fourth entry, so the list has to be filled first.
    lstGröße.setListIndex(3);
}

void frmZinoskop::Form_Resize()
{
    picAnzeige.setVisible(false);
    // A window lower than the field's top (minimised, say) gets a field of height 0.
    picAnzeige.setHeight(std::max(0.0f, ScaleHeight() - fieldTop));
    picAnzeige.setWidth(ScaleWidth());
    picAnzeige.setVisible(true);
    // The image takes the field's inner area, so the field must have its new size before this is
    // read.
    imgAnzeige.setHeight(picAnzeige.ScaleHeight());
    imgAnzeige.setWidth(picAnzeige.ScaleWidth());
    sngFeldHoehe = imgAnzeige.Height();
    sngFeldBreite = imgAnzeige.Width();
}

void frmZinoskop::cmdBeenden_Click()
{
    Unload();
}
