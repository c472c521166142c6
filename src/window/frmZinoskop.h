#pragma once

#include "display/HoldAhead.h"
#include "window/toolkit/CheckBox.h"
#include "window/toolkit/CommandButton.h"
#include "window/toolkit/ControlArray.h"
#include "window/toolkit/DirListBox.h"
#include "window/toolkit/DriveListBox.h"
#include "window/toolkit/FileListBox.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/Frame.h"
#include "window/toolkit/Image.h"
#include "window/toolkit/Label.h"
#include "window/toolkit/ListBox.h"
#include "window/toolkit/LoadPicture.h"
#include "window/toolkit/OptionButton.h"
#include "window/toolkit/PictureBox.h"

#include <cstdint>
#include <string>

// The viewer's one window. The upper 3000 twips hold the selection and settings controls at
// fixed places; below lies the display field, which follows the window's size.
class frmZinoskop : public toolkit::Form
{
public:
    frmZinoskop();

    // The controls, in the order they are created; containers come before what they hold.
    toolkit::DirListBox dirAuswahl;
    toolkit::DriveListBox drvAuswahl;
    toolkit::FileListBox filAuswahl;
    toolkit::Label lblMaßstab;
    toolkit::Frame fraDateityp;
    toolkit::ControlArray<toolkit::CheckBox> chkDateityp;
    toolkit::Label Label1;
    toolkit::Frame frmGröße;
    toolkit::ControlArray<toolkit::OptionButton> optGröße;
    toolkit::ListBox lstGröße;
    toolkit::CommandButton cmdBeenden;
    toolkit::PictureBox picAnzeige;
    toolkit::Image imgAnzeige;

    // A snapshot of the viewer state, for tools and tests that watch the window.
    struct ViewerState
    {
        std::string strMuster;
        float sngFeldHoehe;
        float sngFeldBreite;
        std::string strBilddatei;
        int16_t intProzent;
    };
    ViewerState state() const
    {
        return {strMuster, sngFeldHoehe, sngFeldBreite, strBilddatei, intProzent};
    }

private:
    void BildAnpassen();
    void NachbarbilderVorbereiten();
    // Notes a step to another file; whether a key is held, stepping faster than pictures render.
    bool TasteGehalten();
    void chkDateityp_Click(int16_t Index);
    void cmdBeenden_Click();
    void dirAuswahl_Change();
    void drvAuswahl_Change();
    void filAuswahl_Click();
    void Form_Load();
    void Form_Resize();
    void imgAnzeige_RenderFailure();
    void lstGröße_Click();
    void optGröße_Click(int16_t Index);

    std::string strMuster;
    float sngFeldHoehe = 0;
    float sngFeldBreite = 0;
    std::string strBilddatei;
    int16_t intProzent = 0;

    // What the work ahead keeps of the steps through the file list: no viewer state, read by
    // nothing else.
    std::string m_vorigeDatei;
    display::HoldAhead m_halten;

    // The picture BildAnpassen last put on show, and what its failure path would have left as it
    // was, from before the first call that loaded the same bytes.
    struct VorDemBild
    {
        int16_t intProzent = 0;
        float Breite = 0;
        float Hoehe = 0;
    };
    toolkit::Picture bildGezeigt;
    VorDemBild vorDemBild;
};
