// Runs a fuzz target's entry without libFuzzer: the fixture seeds, then every file below the
// paths given. A crash ends the run; an input slower than a load may be fails it.
//
//   <target>_replay [--write-seeds DIR] PATH...

#include "Seeds.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr double SlowestAllowedMilliseconds = 2000;

struct Tally
{
    int inputs = 0;
    // Counts the inputs for which the entry returned 0; one it turns away with -1 adds to `inputs`
    // alone.
    int taken = 0; // of the target's own format family
    int tooSlow = 0;
    double slowestMilliseconds = 0;
    QString slowest;
};

void run(const QString &name, const QByteArray &bytes, Tally &tally)
{
    QElapsedTimer timer;
    timer.start();
    // Only the entry is timed, since the caller has already read the bytes. The limit is checked
    // after it returns, so a slow input is reported and the run goes on to the next; exactly 2000
    // ms still passes.
    const int result = LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                              size_t(bytes.size()));
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    ++tally.inputs;
    tally.taken += result == 0 ? 1 : 0;
    if (milliseconds > tally.slowestMilliseconds) {
        tally.slowestMilliseconds = milliseconds;
        tally.slowest = name;
    }
    if (milliseconds > SlowestAllowedMilliseconds) {
        ++tally.tooSlow;
        std::printf("TOO SLOW %s: %.0f ms\n", qPrintable(name), milliseconds);
    }
}

// A path that is itself a file comes back as the only entry. A folder is walked with its
// subfolders and hidden files, then sorted, because QDirIterator promises no order and replays
// should be comparable.
QStringList filesBelow(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Stops at the first file that cannot be opened or written in full; seeds written before it stay
// in the folder. A file that already has a seed's name is overwritten.
bool writeSeeds(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const fuzzing::Seed &seed : fuzzing::fixtureSeeds()) {
        QFile out(QDir(folder).filePath(QString::fromUtf8(seed.name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(seed.bytes) != seed.bytes.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths << QFile::decodeName(argv[i]);
    // Writing seeds takes exactly two arguments, the switch first, and runs no input. In any other
    // combination the switch is treated as a path to replay.
    if (paths.size() == 2 && paths.first() == "--write-seeds")
        return writeSeeds(paths.last()) ? 0 : 1;

    Tally tally;
    for (const fuzzing::Seed &seed : fuzzing::fixtureSeeds())
        run("seed " + QString::fromUtf8(seed.name), seed.bytes, tally);
    for (const QString &path : paths) {
        // A missing path is only reported and leaves the exit code alone, whereas an unreadable
        // file ends the run with 1 before the summary.
        if (!QFileInfo::exists(path)) {
            std::printf("not there, not replayed: %s\n", qPrintable(path));
            continue;
        }
        for (const QString &file : filesBelow(path)) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                std::printf("unreadable: %s\n", qPrintable(file));
                return 1;
            }
            run(file, in.readAll(), tally);
        }
    }
    std::printf("%d inputs, %d of the target's family; slowest %.0f ms (%s)\n", tally.inputs,
                tally.taken, tally.slowestMilliseconds, qPrintable(tally.slowest));
    return tally.tooSlow == 0 ? 0 : 1;
}
