#pragma once

#include <QSize>
#include <QString>

#include <string>

// One picture file through the real loader and two renders, in a child process of its own, so
// that a crash, a hang or a runaway allocation is a finding about that file, not the end of the
// test.
namespace probe {

enum class Outcome {
    Shown, // loaded, and both renders drew something
    NoPicture, // the load failed: the window says "Keine Bilddatei"
    Blank, // loaded, but a render drew nothing: an empty field under a scale caption
    Crashed,
    Hung,
};

const char *name(Outcome outcome);

struct Report
{
    Outcome outcome = Outcome::Crashed;
    QSize natural;
    int errorNumber = 0;
    double milliseconds = 0; // load and both renders
    double cpuMilliseconds = 0; // the same, in the time the child's threads worked
    qint64 peakGrowthKiB = 0; // resident memory above what the child started with
    QString detail; // the signal, or which render drew nothing
};

// The views rendered: the whole picture fitted to 1920 x 880, and the top-left 1920 x 880 of
// it at 400 %.
inline constexpr int ViewWidth = 1920;
inline constexpr int ViewHeight = 880;

// Loads and renders `path` in a child that is killed after `hangSeconds`. With an
// `addressSpace` limit (bytes) the child runs under it, as under `prlimit --as`.
Report loadAndRender(const std::string &path, int hangSeconds, qint64 addressSpace = 0);

} // namespace probe
