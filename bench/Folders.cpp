/*
 * Measures how the window copes with flat folders of 20 000 to a million empty files and prints
 * one table row per size. bigFolders() is the measuring side: it makes a folder, times `ls` on it
 * as the floor, starts this program again with `--folder`, and reads eight numbers from that
 * process's output. bigFolderChild() runs in that process, drives a real window through the folder
 * and prints those numbers on one line. The two share nothing but the order of these figures, so
 * they have to change together. nameOf() ties making and removing: both derive the same names from
 * the same indices.
 */
#include "Folders.h"

#include "Processes.h"
#include "Samples.h"

#include "driver/Person.h"
#include "window/frmZinoskop.h"

#include <QApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace bench {

namespace {

struct Size
{
    int files;
    const char *label;
    double openTarget; // seconds; 0: none
    // Seconds, judged against the median with the folder unchanged; 0 leaves this target out of
    // the row.
    double patternTarget;
    double memoryTarget; // MiB over the idle window; 0: none
};

constexpr std::array<Size, 3> sizes = {{
        {20'000, "20 000", 0.3, 0.15, 0},
        {200'000, "200 000", 0.3, 0.15, 0},
        {1'000'000, "1 000 000", 1.5, 0, 150},
}};

// Camera names mostly, some of other types and of other lengths, as a real big folder has.
std::string nameOf(int i)
{
    char name[64];
    // The index is part of the name, so no two files of a folder collide: 12 gives "notiz-12.txt",
    // 13 gives "Zeichnung_000013.wmf". Six of every ten indices fall to the default, the camera
    // name.
    switch (i % 10) {
    case 0:
        std::snprintf(name, sizeof name, "Scan %d.bmp", i);
        break;
    case 1:
        std::snprintf(name, sizeof name, "Urlaub am Meer %d.gif", i);
        break;
    case 2:
        std::snprintf(name, sizeof name, "notiz-%d.txt", i);
        break;
    case 3:
        std::snprintf(name, sizeof name, "Zeichnung_%06d.wmf", i);
        break;
    default:
        std::snprintf(name, sizeof name, "IMG_%07d.JPG", i);
    }
    return name;
}

// Stops at the first failure and leaves behind what it has made so far; the caller clears that
// with removeFolder().
bool makeFolder(const std::string &folder, int files)
{
    if (mkdir(folder.c_str(), 0755) != 0)
        return false;
    for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/" + nameOf(i);
        // The files stay empty, as only their names are listed here. Each descriptor is closed
        // before the next file, so a million files need no more than one at a time.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

void removeFolder(const std::string &folder, int files)
{
    // Failed unlinks are ignored, so this also clears a folder that was only partly made. The
    // rmdir succeeds only once nothing else is left in it.
    for (int i = 0; i < files; ++i)
        ::unlink((folder + "/" + nameOf(i)).c_str());
    ::rmdir(folder.c_str());
}

std::string verdict(bool met)
{
    return met ? "met" : "missed";
}

} // namespace

int bigFolderChild(const std::string &root, const std::string &name)
{
    // The window's lists start in the process's folder, so this has to come before openWindow().
    if (chdir(root.c_str()) != 0)
        return 1;
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    person.waitPainted();
    const double idle = residentMiB();
    // From here on the peak covers only what happens in the folder, not the start of the window.
    // Without the reset the figure would mean something else, so the run fails instead.
    if (!resetPeak())
        return 1;
    const auto timed = [](const std::function<void()> &action) {
        const double start = monotonicSeconds();
        action();
        return monotonicSeconds() - start;
    };
    const double opened = timed([&] {
        person.openFolder(root + "/" + name);
        person.waitPainted();
    });
    // A double-click that led elsewhere would still give plausible timings, so the path is checked
    // before any figure is used.
    if (window->filAuswahl.Path() != root + "/" + name)
        return 1;
    const double inside = residentMiB();
    Samples pattern;
    // Each click flips the box, so an even number of them leaves it as it was found and times both
    // directions equally often.
    for (int i = 0; i < 6; ++i) {
        pattern.add(timed([&] {
            person.clickType(2); // "wmf", on and off
            person.waitPainted();
        }));
    }
    // The same after each change of the folder: read again, its order kept.
    Samples changed;
    const std::string folder = root + "/" + name;
    for (int i = 0; i < 6; ++i) {
        // Touched outside the timed part, so the figure holds only the click and the reading it
        // brings about.
        utimensat(AT_FDCWD, folder.c_str(), nullptr, 0); // now
        changed.add(timed([&] {
            person.clickType(2);
            person.waitPainted();
        }));
    }
    const double peak = peakMiB();
    const std::size_t listed = window->filAuswahl.names().size(); // after the peak: it copies
    person.openFolder(root);
    person.waitPainted();
    const double after = residentMiB();
    // Eight figures in the order bigFolders() reads them. The three sizes after `idle` are already
    // differences to the idle window.
    std::printf("%.4f %.4f %.4f %.1f %.1f %.1f %.1f %zu\n", opened, pattern.median(),
                changed.median(), idle, inside - idle, peak - idle, after - idle, listed);
    return 0;
}

void bigFolders(const std::string &self)
{
    std::printf("## Big folders\n\n");
    std::printf(
            "A fresh process per folder, started in the folder's parent: double-click → file "
            "list painted; a type box ticked or cleared there (median of 6), the folder unchanged "
            "for an hour (its change time is set back so), and again each time right after a "
            "change to it, which has it read anew; resident size "
            "over the idle window there, at its peak, and after going back to the parent. "
            "Floor: `ls -U` and a sorted `ls` of the same folder.\n\n");
    std::printf("| files | opened | type box | type box, folder just changed | there | peak | "
                "after leaving | `ls -U` | `ls` | targets |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    // Removes itself with whatever it still holds when this function returns, on the early return
    // too.
    QTemporaryDir root;
    if (!root.isValid()) {
        std::printf("| – | no temporary folder | | | | | | | | |\n\n");
        return;
    }
    const std::string base = root.path().toStdString();
    for (const Size &size : sizes) {
        const std::string name = "viele"; // short: it shows in the folder list
        const std::string folder = base + "/viele";
        if (!makeFolder(folder, size.files)) {
            std::printf("| %s | could not be made | | | | | | | | |\n", size.label);
            // The next size uses the same folder name, and mkdir() would refuse it if a half-made
            // folder stayed.
            removeFolder(folder, size.files);
            continue;
        }
        // The folder is handed over as the shell's `$0` instead of being pasted into the command,
        // so its characters need no quoting. `-U` lists unsorted, the plain call sorts.
        const Finished lsU = run({"sh", "-c", "ls -U \"$0\" >/dev/null", folder});
        const Finished ls = run({"sh", "-c", "ls \"$0\" >/dev/null", folder});
        // As a folder nobody wrote to in the last seconds (its change time cannot be set back).
        sleep(3);
        const Finished child = run({self, "--folder", base, name});
        std::istringstream figures(child.out);
        double opened = 0, pattern = 0, reread = 0, idle = 0, there = 0, peak = 0, after = 0;
        std::size_t listed = 0;
        // A child that failed and one whose line lacks a figure are treated alike: no half-read
        // row is printed.
        if (child.status != 0
            || !(figures >> opened >> pattern >> reread >> idle >> there >> peak >> after
                 >> listed)) {
            std::printf("| %s | failed | | | | | | | | |\n", size.label);
            removeFolder(folder, size.files);
            continue;
        }
        // std::to_string() gives six decimals, so three characters turn "0.300000" into "0.3" and
        // "1.500000" into "1.5". A target with two decimals would be cut short here.
        std::string targets = "open ≤ " + std::to_string(size.openTarget).substr(0, 3)
                + " s: " + verdict(opened <= size.openTarget);
        // The number in the text is written out, so it has to be kept equal to `patternTarget` in
        // `sizes`; the same goes for the 150 MiB below.
        if (size.patternTarget > 0)
            targets += "; type box ≤ 0.15 s: " + verdict(pattern <= size.patternTarget);
        if (size.memoryTarget > 0)
            targets += "; ≤ 150 MiB: " + verdict(peak <= size.memoryTarget);
        targets += "; back within 10 MiB: " + verdict(after <= 10);
        std::printf("| %s (%zu listed) | %.3f s | %.3f s | %.3f s | %.1f MiB | %.1f MiB | %.1f MiB "
                    "| %.3f s "
                    "| %.3f s | %s |\n",
                    size.label, listed, opened, pattern, reread, there, peak, after, lsU.seconds,
                    ls.seconds, targets.c_str());
        std::fflush(stdout);
        removeFolder(folder, size.files);
    }
    std::printf("\n");
}

} // namespace bench
