#include "window/frmZinoskop.h"

#include "display/Scale.h"
#include "error/ErrorMode.h"
#include "window/toolkit/LoadPicture.h"

// Loads the chosen file anew, fits or zooms it by the zoom list's entry and reports the scale.
// Each numbered step is one unit: a failing step is abandoned and the next one runs.
void frmZinoskop::BildAnpassen()
{
    ErrorMode Err;
    float W = 0;
    float H = 0;
    const VorDemBild vorher{intProzent, imgAnzeige.Width(), imgAnzeige.Height()};
    toolkit::Picture Bild;

    Err.step([&] { imgAnzeige.setVisible(false); }); // 1
    Err.step([&] { imgAnzeige.setStretch(false); }); // 2
    Err.step([&] { // 3
        Bild = toolkit::LoadPicture(strBilddatei);
        imgAnzeige.setPicture(Bild);
    });

    if (Err.Number() > 0) { // 4: the failure path
        Err.step([&] { imgAnzeige.setPicture(toolkit::LoadPicture("")); }); // 5
        Err.step([&] { lblMaßstab.setCaption("Keine Bilddatei"); }); // 6
        bildGezeigt = {};
        return;
    }
    // Should these bytes turn out damaged when drawn, every call that loaded them since the first
    // is taken back.
    if (!Bild.sameBytes(bildGezeigt))
        vorDemBild = vorher;
    bildGezeigt = Bild;

    Err.step([&] { W = imgAnzeige.Width(); }); // 5
    Err.step([&] { H = imgAnzeige.Height(); }); // 6
    Err.step([&] { intProzent = display::fitPercentage(sngFeldBreite, W); }); // 7
    Err.step([&] { // 8
        const int16_t byHeight = display::fitPercentage(sngFeldHoehe, H);
        if (byHeight < intProzent)
            intProzent = byHeight;
    });

    // 9: the height before the width, each read back at its own step.
    const int16_t index = lstGröße.ListIndex();
    if (index == -1) {
        Err.step([&] { imgAnzeige.setHeight(imgAnzeige.Height() * 1); });
        Err.step([&] { imgAnzeige.setWidth(imgAnzeige.Width() * 1); });
    } else if (index == 0) {
        Err.step([&] {
            imgAnzeige.setHeight(display::fittedSize(intProzent, imgAnzeige.Height()));
        });
        Err.step([&] { imgAnzeige.setWidth(display::fittedSize(intProzent, imgAnzeige.Width())); });
        Err.step([&] { lblMaßstab.setCaption(display::scaleCaption(intProzent)); });
    } else if (index >= 1) {
        Err.step([&] {
            imgAnzeige.setHeight(display::zoomedSize(lstGröße.ListIndex(), imgAnzeige.Height()));
        });
        Err.step([&] {
            imgAnzeige.setWidth(display::zoomedSize(lstGröße.ListIndex(), imgAnzeige.Width()));
        });
        Err.step([&] {
            lblMaßstab.setCaption(
                    display::scaleCaption(display::zoomPercent(lstGröße.ListIndex())));
        });
    }

    Err.step([&] { imgAnzeige.setStretch(true); }); // 10
    Err.step([&] { imgAnzeige.setVisible(true); }); // 11
}

// The picture loaded, but its data turned out damaged when it was drawn: everything ends as if
// each load of it had failed, as BildAnpassen's failure path leaves it: no picture, the view
// hidden, unstretched and at its size from before, intProzent as it was, and the caption saying
// so.
void frmZinoskop::imgAnzeige_RenderFailure()
{
    ErrorMode Err;
    Err.step([&] { imgAnzeige.setVisible(false); });
    Err.step([&] { imgAnzeige.setStretch(false); });
    Err.step([&] { imgAnzeige.setPicture(toolkit::LoadPicture("")); });
    Err.step([&] { imgAnzeige.setHeight(vorDemBild.Hoehe); });
    Err.step([&] { imgAnzeige.setWidth(vorDemBild.Breite); });
    Err.step([&] { lblMaßstab.setCaption("Keine Bilddatei"); });
    intProzent = vorDemBild.intProzent;
    bildGezeigt = {};
}
