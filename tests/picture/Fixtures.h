#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QTemporaryDir>

#include <string>

// Picture files made by the tests themselves: Qt writes the simple ones, the rest is built here
// byte by byte.
namespace fixtures {

// A temporary folder for one test's files, named by the file system's own bytes as
// picture::load takes them; names need not be UTF-8.
class Folder
{
public:
    bool isValid() const { return m_dir.isValid(); }
    std::string path(const QByteArray &name) const;
    // Writes `bytes` to the file `name`, replacing it; its path, or an empty one on failure.
    std::string write(const QByteArray &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// `image` in the format Qt writes under `format` ("png", "jpg", ...).
QByteArray encoded(const QImage &image, const char *format, int quality = -1);

// A JPEG written by Qt with an EXIF segment that gives `orientation` (1 to 8).
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);

// A BMP stored top down, as a negative height says; Qt writes them bottom up.
QByteArray topDownBmp(const QImage &image);

// One icon file holding `entries`, in this order (Qt writes icons of one size only).
QByteArray iconFile(const QList<QImage> &entries);

struct GifFrame
{
    QRect rect; // on the logical screen
    QColor color; // red, green, blue or white: the palette holds only those
};

// An animated GIF (Qt writes none) of solid frames on a logical screen of size `screen`.
QByteArray animatedGif(QSize screen, const QList<GifFrame> &frames);

// A 1-pixel black-and-white checkerboard, the worst case for aliasing when reduced.
QImage checkerboard(QSize size);

// A picture whose every pixel differs from its neighbours, so that a shifted crop shows.
QImage noise(QSize size);

} // namespace fixtures
