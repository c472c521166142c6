#pragma once

#include <QByteArray>

// ICC profiles written byte by byte, as an adversary would: lcms cannot be asked to write them,
// as building the pipeline it would save is the very cost they are made of.
namespace iccbytes {

enum class Role {
    RgbInput, // a picture's RGB profile: device to PCS, D2B0
    CmykInput, // a CMYK picture's: four channels to PCS, D2B0
    RgbDisplay, // a display's: PCS to device, B2D0 (with a short B2A0 beside it)
};

// A version 4 profile whose float pipeline holds `stages` multi-process elements: every entry
// of its position table names one and the same small matrix, eight bytes a stage.
QByteArray longPipeline(Role role, int stages);
// An RGB input profile whose float pipeline names one table of `grid`^3 points `stages` times:
// each is read in anew.
QByteArray sharedTables(int stages, int grid);

} // namespace iccbytes
