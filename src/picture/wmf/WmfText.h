#pragma once

// Fonts and text encodings of metafiles, for drawing their text with the fonts at hand.

#include <QByteArray>
#include <QFont>
#include <QString>

namespace picture::wmf {

struct FontRequest;

// The size fonts are laid out and outlined at; drawing scales the outlines from it.
inline constexpr int outlinePixels = 2048;

// The font at hand for what `request` names: metric twins for the common office faces, else a
// face of the same kind.
QFont fontFor(const FontRequest &request);

// The text of a record, in the encoding its font's character set implies; one character per
// byte for single-byte sets, so that per-character advances stay in step.
QString decodeText(const QByteArray &bytes, const FontRequest &request);

// Whether the encoding takes two bytes for some characters.
bool isMultiByte(const FontRequest &request);

} // namespace picture::wmf
