// How fast the window shows large pictures and crowded folders, and what it costs in memory,
// through the real window offscreen at 1920 × 1080, against Qt's naive path and libjpeg-turbo's
// djpeg as the floor. Prints one table; meant to run on 2 CPUs (bench/run.sh).
// Usage: zinoskop-bench PICTURES
//            [--waiting|--clicks|--quality|--parallel|--damaged|--zoom|--first-picture]
// (made by zinoskop-bench-pictures; a flag runs only the section on the window never waiting, the
// click table, the quality table, the fit of big JPEGs on the CPUs allowed, the damaged JPEG,
// the zoom steps' times and peaks, or the start to a first picture on a real X server)

#include "Folders.h"
#include "GifLzwSpeed.h"
#include "LanczosReference.h"
#include "Processes.h"
#include "Samples.h"
#include "Waiting.h"

#include "driver/Person.h"
#include "picture/Loader.h"
#include "picture/Snapshot.h"
#include "picture/raster/ColourTransform.h"
#include "picture/raster/Jobs.h"
#include "picture/raster/JpegDecoder.h"
#include "support/OpenCounter.h"
#include "support/ZonePlate.h"
#include "window/frmZinoskop.h"
#include "work/Pools.h"
#include "work/Threads.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QWidget>

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using bench::Samples;

namespace {

// Set up alike in the main run and in the fresh processes that show a window, so that their fitted
// sizes agree.
constexpr QSize screen(1920, 1080);
// Set at the top of main(), before anything is started from it. The resolved path is absolute,
// which matters because the fresh processes are run in other folders.
std::string self; // this program, for the fresh processes it starts

// `file` is a name within the pictures folder. `jpeg` decides whether djpeg is run as the floor
// for the row.
struct Row
{
    const char *file;
    const char *label;
    bool jpeg;
};

// The rows of clicks() and memory(); zoomed() takes the JPEGs among them. The file name is also
// the key under which these sections store their figures, and targets() looks some of them up by
// literal name, so a file renamed here has to be renamed there too.
const std::array<Row, 9> pictures = {{
        {"12mp.jpg", "12 MP JPEG", true},
        {"24mp.jpg", "24 MP JPEG", true},
        {"100mp.jpg", "100 MP JPEG", true},
        {"1gp.jpg", "1 GP JPEG", true},
        {"24mp-progressive.jpg", "24 MP progressive JPEG", true},
        {"12mp.bmp", "12 MP BMP", false},
        {"2000x2000.gif", "2000² GIF", false},
        {"sizes.ico", "multi-size ICO", false},
        {"drawing.wmf", "large WMF", false},
}};

// Too large for Qt's naive path (a whole decode of 1.6 GB): measured on their own.
const std::array<Row, 2> largeRasters = {{
        {"20000x20000.gif", "20000² GIF", false},
        {"20000x20000.bmp", "20000² BMP", false},
}};

// "24mp.jpg" has its dot at 4 and gives "JPG". A name without a dot comes back whole in capitals,
// since npos + 1 wraps to 0.
std::string extensionOf(const Row &row)
{
    const std::string file = row.file;
    std::string extension = file.substr(file.rfind('.') + 1);
    for (char &c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

// Qt has no metafile reader of its own, so there is no naive path to compare with.
bool isMetafile(const Row &row)
{
    return extensionOf(row) == "WMF";
}

// Naive Qt holds the whole picture at 4 bytes a pixel: beyond this the machine may not have it.
bool naiveCanHold(QSize natural)
{
    // At 4 bytes a pixel the limit is 800 MB: a 100 MP picture passes with 400 MB, while the 1 GP
    // one does not and gets no naive figure. The first factor is widened so that the product
    // cannot overflow an int.
    return qint64(natural.width()) * natural.height() <= 200'000'000;
}

// The baseline JPEGs, whose 400 % and memory at every zoom step are measured.
bool isBaselineJpeg(const Row &row)
{
    // Told by the name, not by the file's contents, so a new progressive picture must have the
    // word in its name or it will be measured at every zoom.
    return row.jpeg && std::string(row.file).find("progressive") == std::string::npos;
}

// Gives what follows the colon and one blank in the first line that begins with `key`. From
// "MemTotal:       16777216 kB" the rest keeps some leading blanks, which std::stod skips before
// it stops at the unit. When no line matches the result is "?".
std::string firstLine(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(line.find(':') + 2);
    return "?";
}

std::string djpegVersion()
{
    // run() drops the error output, so the shell has to merge it into the pipe for the version to
    // be captured.
    const bench::Finished finished = bench::run({"sh", "-c", "djpeg -version 2>&1 | head -n1"});
    std::string version = finished.out;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' '))
        version.pop_back();
    return version.empty() ? "djpeg not found" : version;
}

bool haveDjpeg()
{
    // The shell's own lookup ends with 0 when the program is found, so nothing has to be decoded
    // to find out.
    return bench::run({"sh", "-c", "command -v djpeg"}).status == 0;
}

void machineFacts(const std::string &folder)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    utsname system{};
    uname(&system);
    // The kernel gives this figure in KiB, so dividing twice by 1024 makes GiB: 16777216 become
    // 16.
    const double memoryGiB = std::stod(firstLine("/proc/meminfo", "MemTotal:")) / 1024.0 / 1024.0;
    std::printf("# Zinoskop benchmark\n\n");
    std::printf("- machine: %s, %d CPUs allowed of %u, %.0f GiB; Linux %s\n",
                firstLine("/proc/cpuinfo", "model name").c_str(), CPU_COUNT(&allowed),
                std::thread::hardware_concurrency(), memoryGiB, system.release);
    std::printf("- Qt %s, offscreen screen %d × %d; floor: %s\n", qVersion(), screen.width(),
                screen.height(), djpegVersion().c_str());
    std::printf("- pictures: %s\n", folder.c_str());
    // The run goes on with any number of CPUs; the note only warns that the figures do not compare
    // with tables made on 2.
    if (CPU_COUNT(&allowed) != 2)
        std::printf("- NOTE: on %d CPUs, not the 2 of the tables before; bench/run.sh PICTURES "
                    "CPUS chooses\n",
                    CPU_COUNT(&allowed));
}

// Measures until the action returns, so callers put the wait for the paint inside it. A click
// alone would be timed to the end of its handler and not to the painted picture.
double timed(const std::function<void()> &action)
{
    const double start = bench::monotonicSeconds();
    action();
    return bench::monotonicSeconds() - start;
}

// Qt's own way, as a program without a plan would take it: the whole picture, then a smooth
// scale to the size shown.
double naiveLoad(const std::string &path, QSize shown)
{
    // The limit lifted here is one setting for the whole process, so it stays lifted for
    // everything Qt reads after the first call. Decoding and scaling are both inside the clock.
    return timed([&] {
        // Qt's default limit refuses a 100 MP picture outright; the baseline is to be measured.
        QImageReader::setAllocationLimit(0);
        const QImage whole(QFile::decodeName(QByteArray::fromStdString(path)));
        const QImage scaled = whole.isNull()
                ? QImage()
                : whole.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            std::fprintf(stderr, "naive Qt could not show %s\n", path.c_str());
    });
}

// libjpeg's least DCT scale M/8 at which the decoded picture still covers `shown`.
int floorScale(QSize natural, QSize shown)
{
    // Sizes are rounded up: a picture of 6000 × 4000 shown at 1314 × 876 needs m = 2, because 1/8
    // gives 750 × 500, too small, and 2/8 gives 1500 × 1000. When no reduction covers the shown
    // size, as when a picture is enlarged, the result is 8, the full size.
    for (int m = 1; m < 8; ++m)
        if ((natural.width() * m + 7) / 8 >= shown.width()
            && (natural.height() * m + 7) / 8 >= shown.height())
            return m;
    return 8;
}

int allowedCpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    return CPU_COUNT(&allowed);
}

// The allowed CPUs, as taskset lists them.
std::string cpuList()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::string list;
    // With CPUs 0 and 2 allowed this builds "0,2". parallel() cuts the list at its first comma to
    // get the CPU it pins the floor to.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    return list;
}

// Start → first picture painted on a real X server, beside Qt's bare window: a program of its
// own, built where the X extensions it needs are.
void firstPicture(const std::string &folder)
{
    // The paths of the tool and of the two programs it starts are built in as macros. An empty one
    // for the tool means it was not built, and then the section says so in place of a table.
    const std::string tool = ZINOSKOP_BENCH_START;
    if (tool.empty()) {
        std::printf("## Start → first picture painted (whole process, on a real X server)\n\nLeft "
                    "out: zinoskop-bench-start was not built (libxtst-dev, libxdamage-dev).\n\n");
        return;
    }
    // The tool prints its table itself, so its output is passed on unchanged, also when it ended
    // with an error.
    const bench::Finished finished = bench::run({tool, folder, ZINOSKOP_PROGRAM, ZINOSKOP_BARE});
    std::fputs(finished.out.c_str(), stdout);
    if (finished.status != 0)
        std::printf("(zinoskop-bench-start ended with %d)\n\n", finished.status);
    std::fflush(stdout);
}

double floorLoad(const std::string &path, int m)
{
    // The word after the script becomes $0, so blanks or quotes in the path are never parsed by
    // the shell. `exec` replaces the shell by djpeg, so that djpeg itself is the process that is
    // waited for. Only the exit status tells success from failure; a failure gives NaN.
    const bench::Finished finished = bench::run(
            {"sh", "-c", "exec djpeg -scale " + std::to_string(m) + "/8 \"$0\" >/dev/null", path});
    // 2: decoded, with warnings (a damaged file's).
    return finished.status == 0 || finished.status == 2 ? finished.seconds : std::nan("");
}

// The baseline photographs cut at 97 % of their bytes, for the damaged pictures' table; made
// once beside them.
void damagedCopies(const std::string &folder)
{
    // A copy that is already there is kept, so after an original has been made anew its cut has to
    // be deleted to be renewed. An original that cannot be opened is passed over, and damaged()
    // then reports its row as skipped.
    for (const char *name : {"12mp.jpg", "24mp.jpg", "100mp.jpg"}) {
        const QString cut = QString::fromStdString(folder + "/cut-" + name);
        QFile whole(QString::fromStdString(folder + "/" + name));
        if (QFile::exists(cut) || !whole.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = whole.readAll();
        QFile out(cut);
        // Multiplied before the division, so the share is not lost to integer rounding: of
        // 10,000,000 bytes the first 9,700,000 are written. The header at the front stays whole
        // and the end of the scan is lost.
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes.first(bytes.size() * 97 / 100));
    }
}

// Runs the sections one after another in a single window and keeps in its members the figures that
// targets() judges at the end. Sections therefore depend on those before them, both for these
// figures and for the state the window is left in. A QApplication must exist before run() and
// outlive the object. The single figures start as NaN, so one that was never measured cannot count
// as met.
class Bench
{
public:
    explicit Bench(std::string folder) : m_folder(std::move(folder)) { }

    enum class Only { everything, waiting, clicks, quality, parallel, damaged, zoom, firstPicture };

    void run(Only only)
    {
        // The person acts on the window, so the window has to be there first, and everything below
        // needs both.
        m_window = driver::openWindow();
        m_person.emplace(*m_window);
        // The pixels the window has for a picture. zoomed() and readAndRender() render a piece of
        // this size, and damaged() chooses djpeg's scale from it.
        m_field = m_window->picAnzeige.inner()->size();
        std::printf("- display field %d × %d pixels\n\n", m_field.width(), m_field.height());
        // The lists start in the process's folder; wmf and ico are offered as well.
        m_person->clickType(2);
        m_person->clickType(4);
        m_person->waitPainted();
        if (only == Only::waiting) {
            bench::waiting(*m_window, *m_person, m_folder, self);
            return;
        }
        if (only == Only::quality) {
            quality();
            return;
        }
        if (only == Only::parallel) {
            parallel();
            return;
        }
        if (only == Only::damaged) {
            damaged();
            return;
        }
        if (only == Only::zoom) {
            zoomed();
            zoomStep();
            return;
        }
        // First in the full run because others build on it: modes() and targets() divide by the
        // naive time it stores, and targets() takes its ratios from m_fit. A run of one section
        // alone returns before targets(), so it prints no verdicts except those the section makes
        // itself.
        clicks();
        if (only == Only::clicks)
            return;
        parallel();
        damaged();
        bench::waiting(*m_window, *m_person, m_folder, self);
        quality();
        colour();
        zoomed();
        modes();
        folders();
        bench::bigFolders(self);
        start();
        firstPicture(m_folder);
        memory();
        large();
        zoomStep();
        bench::gifLzwSpeed(path("24mp.gif"));
        targets();
    }

private:
    std::string path(const char *file) const { return m_folder + "/" + file; }
    // Finds out by loading the file, so a format without a reader costs one skipped row and does
    // not stop the run.
    bool readable(const Row &row) const { return picture::load(path(row.file)).ok(); }

    // Ends the whole program when the list does not offer the file, as every figure after it would
    // belong to another picture. It returns only after the paint, so timing this call gives the
    // time from click to painted.
    void click(const char *file)
    {
        if (!m_person->clickFile(file))
            qFatal("the file list does not offer %s", file);
        m_person->waitPainted();
    }
    // `index` is the place in lstGröße: 0 is "Bildfeldgröße", 3 is "100 %" and 5 is "400 %". Like
    // click(), it returns after the paint.
    void pick(int index)
    {
        m_person->pickZoom(index);
        m_person->waitPainted();
    }
    // 0 is "Originalgröße" and 1 is "Angepaßt".
    void option(int index)
    {
        m_person->clickOption(index);
        m_person->waitPainted();
    }
    QSize shownSize() const
    {
        // The same division by 15 as in waiting(), rounded to whole pixels. It describes the
        // picture shown at the moment, so it has to be asked after the click.
        return {int(std::lround(m_window->imgAnzeige.Width() / 15)),
                int(std::lround(m_window->imgAnzeige.Height() / 15))};
    }
    // Brings the display state to (marked option, list index) without timing it.
    void reach(int marked, int index)
    {
        // "Originalgröße" is left first, so the list is always picked from while "Angepaßt" is
        // marked. For `marked` 0 the list is brought to entry 3 and the option clicked last;
        // `index` is not looked at then, so a row of the mode table that starts there has to name
        // 3. A state that is already right causes no click.
        if (m_window->optGröße(0).Value())
            option(1);
        if (marked == 0) {
            if (m_window->lstGröße.ListIndex() != 3)
                pick(3);
            option(0);
        } else if (m_window->lstGröße.ListIndex() != index) {
            pick(index);
        }
    }

    void clicks()
    {
        std::printf("## File click → picture painted, \"Bildfeldgröße\"\n\n");
        std::printf("Median [min–max] in ms. Floor: `djpeg -scale M/8` of the same file, whole "
                    "process, output to /dev/null. Naive Qt: `QImage(file)` then a smooth scale "
                    "to the shown size, in this process, with Qt's allocation limit lifted.\n\n");
        std::printf("| picture | natural | shown | Zinoskop | floor (M/8) | naive Qt | × floor "
                    "| × naive |\n|---|---|---|---|---|---|---|---|\n");
        // Picked once for all rows, so each shown size below is the fitted one.
        pick(0);
        const bool floorThere = haveDjpeg();
        for (const Row &row : pictures) {
            const std::string file = path(row.file);
            if (!readable(row)) {
                std::printf("| %s | | | skipped: no %s reader | | | | |\n", row.label,
                            extensionOf(row).c_str());
                continue;
            }
            const QSize natural = picture::load(file).value().naturalSize();
            // Nine runs up to 50 megapixels and five above that. The count is not const, because
            // the first run may lower it.
            int runs = natural.width() * natural.height() > 50'000'000 ? 5 : 9;
            Samples ours;
            Samples floor;
            Samples naive;
            QSize shown;
            int m = 0;
            for (int i = 0; i < runs; ++i) {
                // Each timed click has to begin from another picture, and showing that one stays
                // outside the clock.
                click("a-spacer.bmp");
                const double seconds = timed([&] { click(row.file); });
                ours.add(seconds);
                // The loop reads `runs` again on each turn, so lowering it in run 0 ends the loop
                // after run 2.
                if (i == 0 && seconds > 1)
                    runs = 3; // a reader this slow shows its figure in fewer runs
                // The window decides the fitted size, so the scale for djpeg is known only after
                // the click. Both comparisons then work towards the size that was really shown.
                shown = shownSize();
                m = floorScale(natural, shown);
                if (row.jpeg && floorThere)
                    floor.add(floorLoad(file, m));
                if (!isMetafile(row) && naiveCanHold(natural))
                    naive.add(naiveLoad(file, shown));
            }
            if (row.file == std::string("24mp.jpg"))
                m_naive24 = naive.median();
            // Stored in the order of Fit's fields and in seconds. targets() later reads the
            // entries by file name.
            m_fit[row.file] = {ours.median(), floor.median(), naive.median()};
            // The strings built within the arguments live until the whole call has ended, which
            // keeps their c_str() pointers valid. Moving one of them into a pointer variable
            // before the call would leave it dangling.
            std::printf("| %s | %d × %d | %d × %d | %s | %s | %s | %s | %s |\n", row.label,
                        natural.width(), natural.height(), shown.width(), shown.height(),
                        ours.text().c_str(),
                        floor.empty() ? (row.jpeg ? "no djpeg" : "–")
                                      : (floor.text() + " (" + std::to_string(m) + "/8)").c_str(),
                        naive.empty() ? "–" : naive.text().c_str(),
                        Samples::ratio(ours, floor).c_str(), Samples::ratio(ours, naive).c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // What each big baseline JPEG's fit costs on the CPUs allowed, beside the floor on one core and
    // beside the decode alone in stripes of the same coefficients with restart markers.
    void parallel()
    {
        const int cpus = allowedCpus();
        // "0,2" is cut at its comma to "0". With a single CPU there is no comma, and substr() with
        // npos takes the whole list.
        const std::string first = cpuList().substr(0, cpuList().find(','));
        std::printf("## Fit of big baseline JPEGs on %d CPU%s (%s)\n\n", cpus, cpus == 1 ? "" : "s",
                    cpuList().c_str());
        std::printf("Median [min–max] in ms. Zinoskop: file click → painted, \"Bildfeldgröße\". "
                    "Floor: `djpeg -scale M/8` of the same file on one core (CPU %s), whole "
                    "process. Stripe anchor: the decode alone at M/8 of the file with a restart "
                    "marker after each MCU row (the row's own file, or its twin with restarts; the "
                    "1 GP picture has none), cut into stripes on the CPUs allowed, in this "
                    "process. Memory: the largest "
                    "resident size over the idle window while the fit is made, less the file's "
                    "bytes (a fresh process).\n\n",
                    first.c_str());
        std::printf(
                "| picture | restart markers | Zinoskop | floor (M/8, one core) | stripe anchor "
                "| × floor | anchor × floor | target × floor | memory besides the file |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
        pick(0);
        // `restarts` only fills a column, whereas `twin` names the file that the stripe anchor
        // decodes. Without a twin the anchor stays empty.
        struct Big
        {
            const char *file;
            const char *label;
            const char *twin; // with restart markers
            bool restarts;
        };
        const Big bigs[] = {{"24mp.jpg", "24 MP JPEG", "24mp-restart.jpg", false},
                            {"24mp-restart.jpg", "24 MP JPEG", "24mp-restart.jpg", true},
                            {"100mp.jpg", "100 MP JPEG", "100mp-restart.jpg", false},
                            {"100mp-restart.jpg", "100 MP JPEG", "100mp-restart.jpg", true},
                            {"1gp.jpg", "1 GP JPEG", nullptr, false}};
        for (const Big &big : bigs) {
            if (!QFileInfo::exists(QString::fromStdString(path(big.file)))) {
                std::printf("| %s | %s | missing: make the pictures anew | | | | | | |\n",
                            big.label, big.restarts ? "yes" : "no");
                continue;
            }
            const QSize natural = picture::load(path(big.file)).value().naturalSize();
            const int runs = natural.width() * natural.height() > 50'000'000 ? 5 : 9;
            Samples ours;
            Samples floor;
            Samples anchor;
            int m = 8;
            for (int i = 0; i < runs; ++i) {
                click("a-spacer.bmp");
                ours.add(timed([&] { click(big.file); }));
                // The floor and the anchor beside an idle window: on the CPU they share, its
                // work ahead on the neighbours would slow them down.
                driver::waitIdle();
                // Taken from the size just shown. The same `m` goes to djpeg and to the anchor, so
                // their times belong to one decoded size.
                m = floorScale(natural, shownSize());
                // taskset holds djpeg to the first allowed CPU, so the floor stays one core's work
                // however many CPUs Zinoskop may use.
                const bench::Finished finished =
                        bench::run({"sh", "-c",
                                    "exec taskset -c " + first + " djpeg -scale "
                                            + std::to_string(m) + "/8 \"$0\" >/dev/null",
                                    path(big.file)});
                // Only status 0 counts here, while floorLoad() also takes 2, the status of a
                // damaged file decoded with warnings.
                floor.add(finished.status == 0 ? finished.seconds : std::nan(""));
                if (big.twin)
                    anchor.add(stripeAnchor(path(big.twin), m));
            }
            // Zoom entry 0 in a process of its own: the peak in this one already holds whatever
            // the runs before it used.
            const bench::Finished memory = bench::run({self, "--memory", big.file, "0"}, m_folder);
            double idle = 0;
            double over = std::nan("");
            if (std::sscanf(memory.out.c_str(), "%lf %lf", &idle, &over) != 2)
                over = std::nan("");
            // The child's peak includes the file's bytes, which the picture holds while shown.
            // With 80 MiB over idle and a file of 30 MiB the row shows 50.
            const double snapshot =
                    double(QFileInfo(QString::fromStdString(path(big.file))).size()) / (1 << 20);
            const double target = fitTarget(big.file, cpus);
            // fitTarget() gives NaN where no target is set, and the cell then shows a dash instead
            // of a number.
            const std::string bound = std::isnan(target) ? "–" : "≤ " + Samples::number(target, 2);
            std::printf("| %s | %s | %s | %s (%d/8) | %s | %s | %s | %s | %s MiB |\n", big.label,
                        big.restarts ? "yes" : "no", ours.text().c_str(), floor.text().c_str(), m,
                        anchor.text().c_str(), Samples::ratio(ours, floor).c_str(),
                        Samples::ratio(anchor, floor).c_str(), bound.c_str(),
                        Samples::number(over - snapshot, 1).c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // The fit's target over the one-core floor on `cpus` CPUs (the 4-CPU ones from 4 up); none
    // for the 1 GP picture on 2 or 3.
    static double fitTarget(const std::string &file, int cpus)
    {
        // The order of the tests matters: one CPU gives 1.05 for every file before the 1 GP
        // picture is singled out. 24mp.jpg has 0.7 on 2 CPUs and 0.45 on 4; on 4 CPUs 100mp.jpg
        // has 0.35 and 100mp-restart.jpg 0.3.
        const bool small = file.starts_with("24mp");
        if (cpus <= 1)
            return 1.05;
        if (file.starts_with("1gp"))
            return cpus < 4 ? std::nan("") : 0.3;
        if (cpus < 4)
            return small ? 0.7 : 0.6;
        if (small)
            return 0.45;
        return file.find("restart") != std::string::npos ? 0.3 : 0.35;
    }

    // The decode alone of `file` whole at m/8, in stripes where it has restart markers.
    static double stripeAnchor(const std::string &file, int m)
    {
        QFile in(QString::fromStdString(file));
        if (!in.open(QIODevice::ReadOnly))
            return std::nan("");
        const QByteArray bytes = in.readAll();
        // Takes each decoded row and keeps nothing, so the time holds no scaling to the shown size
        // and no painting.
        class Dropped final : public picture::raster::RowSink
        {
        public:
            void row(int, const std::uint32_t *) override { }
        };
        // The render helpers' threads, lent as they are to a render.
        static work::PoolHelpers helpers(work::pools().renderHelpers);
        // Both are static, so they are made once for all files and runs and set-up does not fall
        // into the times. The pool is built on `helpers`, which therefore has to be declared
        // first.
        static picture::raster::BorrowedJobs pool(helpers);
        // The file has been read into `bytes` by now, so the disk is not timed, while opening the
        // decoder and reading the header are.
        return timed([&] {
            const picture::raster::OpenedDecoder opened =
                    picture::raster::openJpeg({reinterpret_cast<const std::uint8_t *>(
                                                       bytes.constData()),
                                               std::size_t(bytes.size())},
                                              &pool);
            if (!opened.decoder)
                return;
            const picture::raster::Size stored = opened.decoder->header().size;
            // Rounded up in the same way as in floorScale(): 6000 × 4000 at m = 2 gives 1500 ×
            // 1000. The ranges passed to decode() then cover all rows and columns of that size.
            const picture::raster::Size scaled{(stored.width * m + 7) / 8,
                                               (stored.height * m + 7) / 8};
            Dropped dropped;
            (void)opened.decoder->decode({scaled, {0, scaled.height}, {0, scaled.width}, {}},
                                         dropped);
        });
    }

    // A baseline JPEG whose scan ends at 97 % (damagedCopies() made it): the click until the
    // caption says "Keine Bilddatei", fitted (the render decodes every block) and at "400 %"
    // (a check of all blocks beside the render of the field), beside djpeg's decode of the same
    // file at the fit's scale and at 1/8.
    void damaged()
    {
        std::printf("## File click → \"Keine Bilddatei\", JPEG cut at 97 %%\n\n");
        std::printf("Median [min–max] in ms. Floor: `djpeg -scale M/8` of the same file, whole "
                    "process.\n\n");
        std::printf("| picture | \"Bildfeldgröße\" | \"400 %%\" | floor (M/8) | floor (1/8) "
                    "|\n|---|---|---|---|---|\n");
        const bool floorThere = haveDjpeg();
        for (const char *file : {"cut-12mp.jpg", "cut-24mp.jpg", "cut-100mp.jpg"}) {
            // Asked beforehand because click() would end the whole program for a file that is not
            // in the list. Here it costs one row.
            const std::vector<std::string> names = m_window->filAuswahl.names();
            if (std::ranges::find(names, std::string(file)) == names.end()) {
                std::printf("| %s | skipped: not made | | | |\n", file);
                continue;
            }
            Samples fitted;
            Samples zoomed;
            Samples floor;
            Samples eighth;
            int m = 0;
            // The two zoom entries, fitted and "400 %", each with five clicks. Their times go to
            // separate samples through the choice by `index` below.
            for (int index : {0, 5}) {
                pick(index);
                for (int i = 0; i < 5; ++i) {
                    // Far from the cut files in the list, so none of them is drawn ahead.
                    click("zoneplate.jpg");
                    driver::waitIdle();
                    const double seconds = timed([&] {
                        click(file);
                        // The first paint after the click may come before the file has been found
                        // damaged, so the loop waits for further paints until the caption changes.
                        // It stops after 100 of them, so a caption that never comes cannot hang
                        // the run.
                        for (int wait = 0;
                             wait < 100 && m_window->lblMaßstab.Caption() != "Keine Bilddatei";
                             ++wait)
                            m_person->waitPainted();
                    });
                    (index == 0 ? fitted : zoomed).add(seconds);
                }
            }
            // Asks only for the size, which stands in the header at the front, ahead of the cut.
            const QImageReader header(QString::fromStdString(path(file)));
            m = floorScale(header.size(), m_field);
            // djpeg ends with warnings on these files, and floorLoad() accepts that status.
            // Without djpeg the loop does not run and both samples stay empty, which the table
            // tells apart below.
            for (int i = 0; floorThere && i < 5; ++i) {
                floor.add(floorLoad(path(file), m));
                eighth.add(floorLoad(path(file), 1));
            }
            std::printf("| %s | %s | %s | %s | %s |\n", file, fitted.text().c_str(),
                        zoomed.text().c_str(),
                        floor.empty() ? "no djpeg"
                                      : (floor.text() + " (" + std::to_string(m) + "/8)").c_str(),
                        eighth.empty() ? "no djpeg" : eighth.text().c_str());
            std::fflush(stdout);
        }
        // The loop leaves "400 %" picked; the fitted view is restored here for what follows.
        pick(0);
        std::printf("\n");
    }

    // The top-left field of each JPEG at 400 %: the render alone, in this process, from the
    // loaded picture, and the zoom entry's click until painted (which loads the file anew).
    void zoomed()
    {
        std::printf("## \"400 %%\" of each JPEG\n\n");
        std::printf("Median [min–max] in ms. Render: the picture's render of the field's %d × %d "
                    "device pixels at the top left, in this process, the file loaded once; the "
                    "first render apart, the median of the 9 after it. "
                    "Click: the zoom entry picked from \"Bildfeldgröße\" until painted.\n\n",
                    m_field.width(), m_field.height());
        std::printf("| picture | first render | render | click → painted |\n|---|---|---|---|\n");
        for (const Row &row : pictures) {
            if (!row.jpeg || !readable(row))
                continue;
            const picture::Picture loaded = picture::load(path(row.file)).value();
            // Four times each side: 6000 × 4000 makes a view of 24000 × 16000, of which only the
            // field's rectangle at the top left is rendered.
            const QSize view = loaded.naturalSize() * 4;
            work::PoolHelpers helpers(work::pools().renderHelpers);
            const double first = timed([&] {
                (void)loaded.render({view, QRect(QPoint(0, 0), m_field), {}, {}, &helpers});
            });
            Samples render;
            for (int i = 0; i < 9; ++i)
                render.add(timed([&] {
                    (void)loaded.render({view, QRect(QPoint(0, 0), m_field), {}, {}, &helpers});
                }));
            Samples clicked;
            // The file is shown fitted before the clock first runs, so each timed pick(5) is the
            // same step. The pick(0) after it takes the step back outside the clock.
            pick(0);
            click(row.file);
            for (int i = 0; i < 5; ++i) {
                clicked.add(timed([&] { pick(5); }));
                pick(0);
            }
            // Seconds of the render alone; targets() holds this figure against 30 ms and leaves
            // the click's time out.
            m_zoomed[row.file] = render.median();
            std::printf("| %s | %s | %s | %s |\n", row.label,
                        Samples::number(first * 1000, 1).c_str(), render.text().c_str(),
                        clicked.text().c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // The field's picture as painted, once the file is shown fitted.
    QImage shownPixels() const { return m_window->imgAnzeige.widget()->grab().toImage(); }

    // Fit click → painted for `file`, median of `runs`, the shown pixels kept in `shown`.
    Samples fitted(const char *file, int runs, QImage &shown)
    {
        Samples samples;
        for (int i = 0; i < runs; ++i) {
            click("a-spacer.bmp");
            samples.add(timed([&] { click(file); }));
        }
        // Grabbed once after the last run, outside the clock. quality() measures these pixels, and
        // colour() converts them.
        shown = shownPixels();
        return samples;
    }

    void quality()
    {
        std::printf("## Quality of reductions, \"Bildfeldgröße\"\n\n");
        std::printf("A zone plate with phase π·ρ²/N, fitted: the alias residual is the standard "
                    "deviation of grey where the source's rings lie above the shown Nyquist limit "
                    "(ideally 0, Lanczos-3 about 8), the pass-band that of the rings well below it "
                    "(ideally about 90). The photo is held against a textbook Lanczos-3 reduction "
                    "of its whole decoded pixels. Time: click → painted, median [min–max] in ms."
                    "\n\n");
        std::printf("| picture | shown | scale | click → painted | alias residual | pass-band | "
                    "PSNR |\n|---|---|---|---|---|---|---|\n");
        pick(0);
        for (const char *file : {"zoneplate.jpg", "zoneplate.bmp"}) {
            const QSize natural = picture::load(path(file)).value().naturalSize();
            QImage shown;
            const Samples time = fitted(file, 5, shown);
            // The height alone gives the scale, as the plate is square: 2000 rows shown as 840
            // would make 0.42.
            const double scale = double(shown.height()) / natural.height();
            // One byte a pixel, which lets the callback below read a grey value by indexing the
            // scan line with x.
            const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
            const auto measure = testing::measureZonePlate(natural.width(), scale, grey.width(),
                                                           grey.height(), [&](int x, int y) {
                                                               return int(grey.constScanLine(y)[x]);
                                                           });
            m_zonePlate[file] = {measure.aliasResidual, measure.passBand};
            std::printf("| zone plate %s (%d², %s) | %d × %d | %.1f %% | %s | %.1f | %.1f | – |\n",
                        extensionOf({file, "", false}).c_str(), natural.width(),
                        std::string(file).ends_with(".jpg") ? "q98" : "24 bit", shown.width(),
                        shown.height(), scale * 100, time.text().c_str(), measure.aliasResidual,
                        measure.passBand);
            std::fflush(stdout);
        }
        QImage shown;
        const Samples time = fitted("24mp.jpg", 5, shown);
        // The unreduced pixels, decoded by Qt. The reference is then reduced to exactly the size
        // of the grab, so that the two can be compared pixel by pixel.
        const QImage whole(QString::fromStdString(path("24mp.jpg")));
        const double start = bench::monotonicSeconds();
        const QImage reference = bench::lanczos3Reference(whole, shown.size());
        const double referenceSeconds = bench::monotonicSeconds() - start;
        m_psnr = bench::psnr(shown, reference);
        std::printf("| 24 MP photo JPEG | %d × %d | %.1f %% | %s | – | – | %.1f dB (the reference "
                    "took %.0f ms) |\n\n",
                    shown.width(), shown.height(), 100.0 * shown.height() / whole.height(),
                    time.text().c_str(), m_psnr, referenceSeconds * 1000);
        std::fflush(stdout);
    }

    void colour()
    {
        std::printf("## Colour conversion, \"Bildfeldgröße\"\n\n");
        std::printf("The 24 MP photo, untagged and tagged with Adobe RGB (1998); the conversion "
                    "alone: the embedded profile to the display's, over the shown pixels, in "
                    "this process. Median [min–max] in ms.\n\n");
        std::printf("| picture | click → painted | conversion alone | share of the fit |\n"
                    "|---|---|---|---|\n");
        QImage shown;
        const Samples untagged = fitted("24mp.jpg", 7, shown);
        const Samples tagged = fitted("24mp-adobe-rgb.jpg", 7, shown);
        QFile file("/usr/share/color/icc/colord/AdobeRGB1998.icc");
        // Without this profile the section ends here and m_colourShare stays NaN, so its target
        // reads MISSED.
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("| skipped: colord-data's profiles are not installed | | | |\n\n");
            return;
        }
        const QByteArray icc = file.readAll();
        const auto display = picture::raster::displayProfile();
        Samples conversion;
        for (int i = 0; i < 9; ++i) {
            // apply() works in place, so each run starts from unconverted pixels. Even where the
            // conversion of the format merely shares the data, bits() detaches the copy and
            // `shown` stays as it was.
            QImage pixels = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            conversion.add(timed([&] {
                // Made anew in each run and inside the clock, so the time includes building the
                // transform from the profile as well as applying it.
                const auto transform = picture::raster::ColourTransform::fromRgb(
                        {reinterpret_cast<const std::uint8_t *>(icc.constData()),
                         std::size_t(icc.size())},
                        *display);
                // The whole picture is passed as one run of pixels. That works because a format of
                // 4 bytes a pixel has no padding at the ends of its rows.
                if (transform)
                    transform->apply(reinterpret_cast<std::uint32_t *>(pixels.bits()),
                                     int(pixels.width() * pixels.height()));
            }));
        }
        // Related to the tagged picture's whole fit: 2 ms of conversion in a fit of 40 ms is a
        // share of 0.05.
        m_colourShare = conversion.median() / tagged.median();
        std::printf("| 24 MP JPEG, untagged | %s | – | – |\n", untagged.text().c_str());
        std::printf("| 24 MP JPEG, Adobe RGB | %s | %s | %.1f %% |\n\n", tagged.text().c_str(),
                    conversion.text().c_str(), m_colourShare * 100);
        std::fflush(stdout);
    }

    // One row of the mode table: the state that reach() sets up, then the action that is timed.
    // `name` is only printed, so it has to be kept in step with `marked` and `index` by hand.
    struct Action
    {
        const char *name;
        int marked; // 0 "Originalgröße", 1 "Angepaßt"
        int index;
        bool pickEntry; // else a click on an option button
        // A place in the zoom list when pickEntry is true, otherwise the number of the option
        // button.
        int argument;
    };

    void modes()
    {
        std::printf("## Display-mode changes on the 24 MP JPEG\n\n");
        std::printf("Each user action of the display-mode state table, from the state named, "
                    "until the window has painted. Calls: how often the picture was loaded, as "
                    "the kernel counted the file's opens. Median [min–max] in ms; the ratio is "
                    "to one naive Qt load of the same picture (%.1f ms).\n\n",
                    m_naive24 * 1000);
        std::printf("| from | action | to | calls | Zinoskop | × one naive load |\n"
                    "|---|---|---|---|---|---|\n");
        static const std::array<Action, 8> actions = {{
                {"(A, Bildfeldgröße)", 1, 0, true, 5},
                {"(A, 400 %)", 1, 5, true, 0},
                {"(A, 400 %)", 1, 5, false, 0},
                {"(A, Bildfeldgröße)", 1, 0, false, 0},
                {"(O, 100 %)", 0, 3, true, 5},
                {"(O, 100 %)", 0, 3, true, 0},
                {"(A, 100 %)", 1, 3, false, 0},
                {"(O, 100 %)", 0, 3, false, 1},
        }};
        static const char *const entries[] = {"Bildfeldgröße", "25 %",  "50 %",
                                              "100 %",         "200 %", "400 %"};
        const std::string file = path("24mp.jpg");
        // The file is put on screen before the counter exists, so this first load does not enter
        // the calls.
        reach(1, 3);
        click("24mp.jpg");
        testing::OpenCounter opens(QString::fromStdString(file));
        for (const Action &action : actions) {
            Samples samples;
            int calls = 0;
            for (int i = 0; i < 9; ++i) {
                reach(action.marked, action.index);
                // Drops the opens that reach() may have caused, so that the take() after the
                // action counts the action's alone.
                opens.take();
                samples.add(timed([&] {
                    if (action.pickEntry)
                        pick(action.argument);
                    else
                        option(action.argument);
                }));
                // Overwritten in each run, so the table shows the count of the last one.
                calls = opens.take();
            }
            const std::string what = action.pickEntry
                    ? std::string("pick \"") + entries[action.argument] + "\""
                    : std::string("click \"")
                            + (action.argument == 0 ? "Originalgröße" : "Angepaßt") + "\"";
            // Read from the window after the last run and not from the table, so the row shows the
            // state the action really led to.
            const std::string to = std::string("(") + (m_window->optGröße(0).Value() ? "O" : "A")
                    + ", " + entries[m_window->lstGröße.ListIndex()] + ")";
            // The name joins the start state and the action, and targets() searches it for "400".
            // Whether the action ended fitted is likewise taken from the window.
            m_modes.push_back({std::string(action.name) + " " + what,
                               m_window->lstGröße.ListIndex() == 0, samples.median(), calls});
            std::printf("| %s | %s | %s | %d | %s | %.2f |\n", action.name, what.c_str(),
                        to.c_str(), calls, samples.text().c_str(), samples.median() / m_naive24);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    void folders()
    {
        std::printf("## Folders and start\n\n| what | Zinoskop | reference |\n|---|---|---|\n");
        Samples listed;
        Samples pattern;
        for (int i = 0; i < 7; ++i) {
            // Going back to the pictures folder at the end of each turn is not timed; it makes the
            // next opening a change of folder again.
            listed.add(timed([&] {
                m_person->openFolder(m_folder + "/20000-files");
                m_person->waitPainted();
            }));
            // Each turn clicks the box once, so over the turns it is ticked and cleared by turns,
            // and the median covers both directions.
            pattern.add(timed([&] {
                m_person->clickType(2);
                m_person->waitPainted();
            }));
            m_person->openFolder(m_folder);
            m_person->waitPainted();
        }
        m_listed = listed.median();
        m_pattern = pattern.median();
        std::printf("| folder of 20 000 files opened (double-click → file list painted) | %s | "
                    "|\n",
                    listed.text().c_str());
        std::printf("| type box ticked or cleared there (click → file list painted) | %s | |\n",
                    pattern.text().c_str());
        std::fflush(stdout);
    }

    void start()
    {
        Samples ours;
        Samples bare;
        for (int i = 0; i < 7; ++i) {
            // The two kinds of process alternate, so a slow spell of the machine does not fall on
            // one of them alone.
            for (auto [mode, samples] : {std::pair{"--start", &ours}, std::pair{"--bare", &bare}}) {
                const bench::Finished finished = bench::run({self, mode}, m_folder);
                // The child prints the moment it was painted, on a clock shared between processes,
                // and startedAt is the moment just before it was started. With 1000.25 and 1000.00
                // the start took 0.25 s, launching the process included. A child that failed adds
                // no value.
                if (finished.status == 0)
                    samples->add(std::stod(finished.out) - finished.startedAt);
            }
        }
        m_start = ours.median();
        std::printf("| start → window shown and painted (whole process) | %s | bare Qt window: "
                    "%s |\n\n",
                    ours.text().c_str(), bare.text().c_str());
        std::fflush(stdout);
    }

    void memory()
    {
        std::printf("## Peak memory over the idle window\n\n");
        std::printf("A fresh process per picture and zoom: the window shown, the zoom entry "
                    "picked, then the file clicked; the largest resident size until painted, less "
                    "the idle window's. In MiB. Snapshot: the file's bytes, which the picture "
                    "holds while shown. Naive Qt: a fresh process's peak over its own start. "
                    "djpeg: its whole peak, sampled every millisecond.\n\n");
        std::printf("| picture | idle window | \"Bildfeldgröße\" | 25 %% | 50 %% | 100 %% | 200 %% "
                    "| 400 %% | snapshot | naive Qt | djpeg (floor) |\n"
                    "|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (const Row &row : pictures) {
            if (!readable(row)) {
                std::printf("| %s | skipped: no %s reader | | | | | | | | | |\n", row.label,
                            extensionOf(row).c_str());
                continue;
            }
            double idle = 0;
            // Marks the zooms that are not measured for a row. They are printed as a dash.
            std::array<double, 6> peaks{};
            peaks.fill(std::nan(""));
            for (int zoom = 0; zoom < 6; ++zoom) {
                // The baseline JPEGs get all six zoom entries; the other rows are measured only
                // fitted and at "400 %", each in a process of its own.
                if (!isBaselineJpeg(row) && zoom != 0 && zoom != 5)
                    continue;
                const bench::Finished finished =
                        bench::run({self, "--memory", row.file, std::to_string(zoom)}, m_folder);
                double over = std::nan("");
                if (std::sscanf(finished.out.c_str(), "%lf %lf", &idle, &over) != 2)
                    over = std::nan("");
                peaks[std::size_t(zoom)] = over;
            }
            const double snapshot = double(QFileInfo(QString::fromStdString(path(row.file))).size())
                    / (1024 * 1024);
            if (isBaselineJpeg(row)) {
                // Keeps the largest peak after the file's own bytes are taken off: peaks of 40, 45
                // and 62 MiB with a file of 20 MiB store 42. targets() holds this against 64 MiB.
                double worst = 0;
                for (double peak : peaks)
                    worst = std::max(worst, peak - snapshot);
                m_memoryBesidesSnapshot[row.file] = worst;
            }
            std::string naive = "–";
            std::string floor = "–";
            if (!isMetafile(row)) {
                const QSize natural = picture::load(path(row.file)).value().naturalSize();
                // The shown size is worked out here, since no window shows the picture in this
                // section. For 6000 × 4000 the factors are about 0.319 and 0.219; the smaller one
                // wins, so that both sides fit, and gives about 1314 × 876.
                const double scale = std::min(1916.0 / natural.width(), 876.0 / natural.height());
                const QSize shown(int(natural.width() * scale), int(natural.height() * scale));
                if (naiveCanHold(natural)) {
                    // The child prints one number on a line, and the cell takes the text up to the
                    // line's end without parsing it.
                    const bench::Finished finished = bench::run({self, "--naive", path(row.file),
                                                                 std::to_string(shown.width()),
                                                                 std::to_string(shown.height())});
                    naive = finished.status == 0 ? finished.out.substr(0, finished.out.find('\n'))
                                                 : "failed";
                }
                if (row.jpeg && haveDjpeg()) {
                    // The last argument has run() sample the process's memory. With `exec` the
                    // sampled process is djpeg and not a shell waiting for it.
                    const bench::Finished djpeg =
                            bench::run({"sh", "-c",
                                        "exec djpeg -scale "
                                                + std::to_string(floorScale(natural, shown))
                                                + "/8 \"$0\" >/dev/null",
                                        path(row.file)},
                                       {}, true);
                    floor = Samples::number(djpeg.peakMiB, 1);
                }
            }
            std::printf("| %s | %.1f |", row.label, idle);
            for (double peak : peaks)
                std::printf(" %s |", std::isnan(peak) ? "–" : Samples::number(peak, 1).c_str());
            std::printf(" %.1f | %s | %s |\n", snapshot, naive.c_str(), floor.c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    void large()
    {
        std::printf("## 20000 × 20000 GIF and BMP\n\n");
        std::printf("Click → painted, median [min–max] in ms of 3 runs. Peak: as above, a fresh "
                    "process per zoom, in MiB over the idle window; the snapshot of the file "
                    "(its size) is part of it.\n\n");
        std::printf("| picture | file MiB | \"Bildfeldgröße\" | \"400 %%\" | peak, "
                    "\"Bildfeldgröße\" | peak, \"400 %%\" |\n|---|---|---|---|---|---|\n");
        for (const Row &row : largeRasters) {
            // Existence is tested first, so an absent file is skipped without an attempt to load
            // it.
            if (!QFile::exists(QString::fromStdString(path(row.file))) || !readable(row)) {
                std::printf("| %s | skipped: not there or not read | | | | |\n", row.label);
                continue;
            }
            std::array<Samples, 2> times;
            std::array<double, 2> peaks{};
            // `i` is the place in both arrays and `zoom` the entry in the list: 0 stays 0, while 1
            // stands for entry 5.
            for (int i = 0; i < 2; ++i) {
                const int zoom = i == 0 ? 0 : 5;
                pick(zoom);
                for (int run = 0; run < 3; ++run) {
                    click("a-spacer.bmp");
                    times[i].add(timed([&] { click(row.file); }));
                }
                const bench::Finished finished =
                        bench::run({self, "--memory", row.file, std::to_string(zoom)}, m_folder);
                double idle = 0;
                if (std::sscanf(finished.out.c_str(), "%lf %lf", &idle, &peaks[i]) != 2)
                    peaks[i] = std::nan("");
            }
            // The inner loop ends at "400 %", so the fitted view is picked again for whatever
            // comes next.
            pick(0);
            const double fileMiB =
                    double(QFileInfo(QString::fromStdString(path(row.file))).size()) / 1048576;
            std::printf("| %s | %.0f | %s | %s | %s | %s |\n", row.label, fileMiB,
                        times[0].text().c_str(), times[1].text().c_str(),
                        Samples::number(peaks[0], 1).c_str(), Samples::number(peaks[1], 1).c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // The zoom step on the largest files, each in a fresh process: shown fitted, then "400 %"
    // picked, which reads the file anew.
    void zoomStep()
    {
        std::printf("## From \"Bildfeldgröße\" to \"400 %%\"\n\n");
        std::printf(
                "A fresh process per picture: the file shown fitted, then the zoom entry picked "
                "until painted (the file is read anew). Peak: the largest resident size during "
                "the step, less the idle window's before the file was shown, in MiB; one copy "
                "of the file is its size.\n\n");
        std::printf("Read: the file read whole into new memory, as a first load reads it. "
                    "Render: the loaded picture's \"400 %%\" render of the field, the first one "
                    "apart. Bound: 1.2 × (read + render).\n\n");
        std::printf("| picture | file MiB | step, ms | read, ms | render, ms | step ≤ bound | "
                    "peak |\n|---|---|---|---|---|---|---|\n");
        for (const char *file :
             {"24mp-progressive.jpg", "100mp.jpg", "1gp.jpg", "20000x20000.bmp"}) {
            if (!QFile::exists(QString::fromStdString(path(file))))
                continue;
            // The window here is not used: the child shows the file in a window of its own,
            // started in the pictures folder so that its list offers it.
            const bench::Finished finished = bench::run({self, "--zoom-step", file}, m_folder);
            double ms = 0;
            double peak = 0;
            const double fileMiB =
                    double(QFileInfo(QString::fromStdString(path(file))).size()) / 1048576;
            // A child that gave up has printed nothing, so fewer than two numbers are found and
            // the row reads "failed".
            if (std::sscanf(finished.out.c_str(), "%lf %lf", &ms, &peak) != 2) {
                std::printf("| %s | %.0f | failed | | | | |\n", file, fileMiB);
                continue;
            }
            const auto [read, render] = readAndRender(path(file));
            // The parts are in seconds and the step in milliseconds: a read of 0.30 s and a render
            // of 0.05 s make a bound of 1.2 × 0.35 × 1000 = 420 ms.
            const double bound = 1.2 * (read + render) * 1000;
            // The bound is for the largest files, where reading them is most of the step.
            const bool bounded = std::string_view(file) == "1gp.jpg"
                    || std::string_view(file) == "20000x20000.bmp";
            std::printf("| %s | %.0f | %.1f | %.1f | %.1f | %s | %.1f |\n", file, fileMiB, ms,
                        read * 1000, render * 1000, bounded ? verdict(ms <= bound) : "", peak);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    static const char *verdict(bool met) { return met ? "met" : "MISSED"; }

    // The medians, in seconds, of reading `file` whole as a load does and of the loaded
    // picture's "400 %" render of the field once it has been judged by a first render.
    std::pair<double, double> readAndRender(const std::string &file) const
    {
        // The snapshot is a temporary that is gone before the action returns, so giving its memory
        // back is part of the time.
        Samples read;
        for (int i = 0; i < 3; ++i)
            read.add(timed([&] { (void)picture::readSnapshot(file); }));
        const picture::Picture loaded = picture::load(file).value();
        const QSize view = loaded.naturalSize() * 4;
        work::PoolHelpers helpers(work::pools().renderHelpers);
        const auto render = [&] {
            (void)loaded.render({view, QRect(QPoint(0, 0), m_field), {}, {}, &helpers});
        };
        // Not timed: the first render on a freshly loaded picture also judges it, and the five
        // below are to show the render alone.
        render();
        Samples rendered;
        for (int i = 0; i < 5; ++i)
            rendered.add(timed(render));
        return {read.median(), rendered.median()};
    }

    // Reads only what the sections before it stored. A file without an entry in its map gets no
    // line, whereas a single figure that was never measured is NaN, is printed as such and reads
    // MISSED.
    void targets()
    {
        std::printf("## Targets\n\n| target | measured | |\n|---|---|---|\n");
        for (const char *file : {"24mp.jpg", "100mp.jpg", "1gp.jpg"}) {
            const auto found = m_fit.find(file);
            if (found == m_fit.end())
                continue;
            // Unpacked by position, so it depends on the order of the fields in Fit.
            const auto [ours, floor, naive] = found->second;
            std::printf("| %s click → painted ≤ 1.1 × floor | %.2f × | %s |\n", file, ours / floor,
                        verdict(ours / floor <= 1.1));
            // No line is printed when there is no naive time to compare with.
            if (!std::isnan(naive))
                std::printf("| %s click → painted ≤ 0.6 × naive Qt | %.2f × | %s |\n", file,
                            ours / naive, verdict(ours / naive <= 0.6));
        }
        // One decode, not a test decode at load and another at paint.
        for (const char *file : {"2000x2000.gif", "12mp.bmp"}) {
            const auto found = m_fit.find(file);
            if (found == m_fit.end())
                continue;
            const double ratio = found->second.ours / found->second.naive;
            std::printf("| %s click → painted ≤ 1.0 × naive Qt | %.2f × | %s |\n", file, ratio,
                        verdict(ratio <= 1.0));
        }
        for (const auto &[file, seconds] : m_zoomed)
            std::printf("| %s \"400 %%\" render ≤ 30 ms | %.1f ms | %s |\n", file.c_str(),
                        seconds * 1000, verdict(seconds <= 0.030));
        for (const auto &[file, mib] : m_memoryBesidesSnapshot)
            std::printf("| %s peak over idle besides the snapshot, every zoom ≤ 64 MiB | %.1f MiB "
                        "| %s |\n",
                        file.c_str(), mib, verdict(mib <= 64));
        // Looks at the start state and the action alike, so four of the eight rows of the mode
        // table pass: the one that starts fitted and picks "400 %", the two that start from "400
        // %", and the one that picks it from "Originalgröße".
        for (const Mode &mode : m_modes) {
            if (mode.name.find("400") == std::string::npos)
                continue;
            const double ratio = mode.seconds / m_naive24;
            if (!mode.fitted) {
                std::printf("| %s (%d calls) ≤ 0.3 × one naive load | %.2f × | %s |\n",
                            mode.name.c_str(), mode.calls, ratio, verdict(ratio <= 0.3));
                continue;
            }
            // Fitting shows the whole picture, so the whole file is decoded, if at 1/4; no
            // decoder does that in less than the floor.
            const auto fit = m_fit.find("24mp.jpg");
            // The floor time of the same picture from clicks(), NaN if that section stored none.
            // It is printed beside the ratio and does not change the verdict.
            const double floor = fit == m_fit.end() ? std::nan("") : fit->second.floor;
            // Above 0.3 this prints "limit" and not "MISSED". With a naive load of 200 ms, a floor
            // of 80 ms and a step of 90 ms the row shows 0.45 ×, a floor of 0.40 × and this at
            // 1.13 × the floor.
            std::printf("| %s (%d calls) ≤ 0.3 × one naive load | %.2f × | %s; the floor alone is "
                        "%.2f × one naive load, this %.2f × the floor |\n",
                        mode.name.c_str(), mode.calls, ratio, ratio <= 0.3 ? "met" : "limit",
                        floor / m_naive24, mode.seconds / floor);
        }
        // The pair holds the alias residual first and the pass-band second. The first has an upper
        // limit and the second a lower one, so a blur that hides aliases still fails.
        for (const auto &[file, measure] : m_zonePlate) {
            std::printf("| %s at 42 %%: alias residual ≤ 10 | %.1f | %s |\n", file.c_str(),
                        measure.first, verdict(measure.first <= 10));
            std::printf("| %s at 42 %%: pass-band ≥ 85 | %.1f | %s |\n", file.c_str(),
                        measure.second, verdict(measure.second >= 85));
        }
        std::printf("| 24 MP photo fitted: PSNR against Lanczos-3 ≥ 45 dB | %.1f dB | %s |\n",
                    m_psnr, verdict(m_psnr >= 45));
        std::printf("| colour conversion ≤ 10 %% of the fit | %.1f %% | %s |\n",
                    m_colourShare * 100, verdict(m_colourShare <= 0.1));
        std::printf("| 20 000-file folder listed ≤ 0.3 s | %.3f s | %s |\n", m_listed,
                    verdict(m_listed <= 0.3));
        std::printf("| pattern change there ≤ 0.3 s | %.3f s | %s |\n", m_pattern,
                    verdict(m_pattern <= 0.3));
        std::printf("| start to shown window ≤ 0.3 s | %.3f s | %s |\n", m_start,
                    verdict(m_start <= 0.3));
    }

    // What modes() leaves of each row for targets(), kept in the order of the mode table.
    struct Mode
    {
        std::string name;
        bool fitted; // ends at "Bildfeldgröße"
        double seconds;
        int calls;
    };
    // Medians in seconds from clicks(). It is filled and unpacked by position, so a field added or
    // moved here has to be followed in both places.
    struct Fit
    {
        double ours;
        double floor;
        double naive;
    };

    std::string m_folder;
    // Declared before m_person, so it is destroyed after it: the person works on this window and
    // must not outlive it.
    std::unique_ptr<frmZinoskop> m_window;
    std::optional<driver::Person> m_person;
    // Seconds, set by clicks() from the row "24mp.jpg". Ratios made from it are NaN when that row
    // was not measured.
    double m_naive24 = std::nan("");
    std::map<std::string, Fit> m_fit;
    std::map<std::string, std::pair<double, double>> m_zonePlate; // alias residual, pass-band
    double m_psnr = std::nan("");
    double m_colourShare = std::nan("");
    std::vector<Mode> m_modes;
    QSize m_field;
    std::map<std::string, double> m_zoomed; // seconds of the 400 % render
    std::map<std::string, double> m_memoryBesidesSnapshot; // MiB, the worst zoom
    // In seconds, like the two below. All three stay NaN until folders() and start() have run.
    double m_listed = std::nan("");
    double m_pattern = std::nan("");
    double m_start = std::nan("");
};

// A fresh process: the window as the program starts it, until it is painted.
int startChild()
{
    // Comes before the QApplication here and in the other modes that show a window, because Qt
    // chooses its platform when the application object is built.
    driver::useOffscreenScreen(screen);
    // QApplication keeps referring to argc and argv for as long as it lives, so they are declared
    // before it and die after it.
    int argc = 1;
    char name[] = "zinoskop";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    frmZinoskop window;
    window.Show();
    driver::Person(window).waitPainted();
    // A moment on the shared clock and not a duration: start() takes the moment of the launch off
    // it.
    std::printf("%.9f\n", bench::monotonicSeconds());
    return 0;
}

// A fresh process: Qt's own share of the start, an empty window shown maximised.
int bareChild()
{
    driver::useOffscreenScreen(screen);
    int argc = 1;
    char name[] = "bare";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget window;
    window.showMaximized();
    driver::waitRepainted(window);
    std::printf("%.9f\n", bench::monotonicSeconds());
    return 0;
}

// A fresh process in the picture's folder: its peak over the idle window.
int memoryChild(const std::string &file, int zoom)
{
    driver::useOffscreenScreen(screen);
    int argc = 1;
    char name[] = "zinoskop";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    // Picked while no file is shown, so the step to this zoom is part of the idle window and the
    // click is left with the picture's own work.
    person.pickZoom(zoom);
    person.waitPainted();
    // When the file cannot be offered the child ends with 1 and prints nothing, which the callers
    // see as fewer than two numbers.
    if (!person.offer(file))
        return 1;
    person.waitPainted();
    // Read once the list has been painted with the file in it, so the memory the list needs counts
    // as idle. The peak is reset right after, then the file is clicked; another order would let
    // the opening of the window into the peak.
    const double idle = bench::residentMiB();
    if (!bench::resetPeak())
        return 1;
    person.clickFile(file);
    person.waitPainted();
    // The callers scan the first two numbers. The caption behind them is ignored there and shows
    // what was on screen when the child is run by hand.
    std::printf("%.1f %.1f %s\n", idle, bench::peakMiB() - idle,
                window->lblMaßstab.Caption().c_str());
    return 0;
}

// The file shown fitted, then the zoom entry "400 %" picked, which reads the file anew: the
// step's time, and its peak over the idle window before the file was shown.
int zoomStepChild(const std::string &file)
{
    driver::useOffscreenScreen(screen);
    int argc = 1;
    char name[] = "zinoskop";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    person.pickZoom(0);
    person.waitPainted();
    if (!person.offer(file))
        return 1;
    person.waitPainted();
    // Taken before the file is shown, while the peak is reset only after the fitted picture is
    // painted. The result therefore holds what the shown picture still keeps as well as what the
    // step adds.
    const double idle = bench::residentMiB();
    person.clickFile(file);
    person.waitPainted();
    if (!bench::resetPeak())
        return 1;
    const double seconds = timed([&] {
        person.pickZoom(5);
        person.waitPainted();
    });
    // The step in milliseconds and the peak in MiB, in the order in which zoomStep() scans them.
    std::printf("%.1f %.1f %s\n", seconds * 1000, bench::peakMiB() - idle,
                window->lblMaßstab.Caption().c_str());
    return 0;
}

// What Qt's whole decode and smooth scale add to a process that has no window. It goes on even if
// the peak cannot be reset; the figure then reaches back to the start of the process. A status of
// 1 makes memory() print "failed".
int naiveChild(const std::string &file, QSize shown)
{
    const double idle = bench::residentMiB();
    bench::resetPeak();
    QImageReader::setAllocationLimit(0);
    // Lives until the function ends, so the peak holds the whole picture and the scaled one
    // together: 12 MP at 4 bytes a pixel are 48 MB before the scaling starts.
    const QImage whole(QFile::decodeName(QByteArray::fromStdString(file)));
    const QImage scaled = whole.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::printf("%.1f\n", bench::peakMiB() - idle);
    return scaled.isNull() ? 1 : 0;
}

} // namespace

// One program plays every part: the words its own fresh processes are started with are looked at
// first and return, and only then is argv[1] taken as the pictures folder and argv[2] as a
// section. A mode word with the wrong number of arguments matches none of them and ends at the
// usage text, as its first character is a dash.
int main(int argc, char *argv[])
{
    // realpath() allocates the result itself when given no buffer, so it is copied into `self` and
    // then freed. If the link cannot be resolved, argv[0] has to do.
    char *exe = realpath("/proc/self/exe", nullptr);
    self = exe ? exe : argv[0];
    std::free(exe);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--start")
        return startChild();
    if (mode == "--bare")
        return bareChild();
    // The window's children are shaped as the program is; Qt's naive path is left as Qt has it.
    if (mode != "--naive")
        work::prepareThreads();
    if (mode == "--big-folders") { // this table alone
        bench::bigFolders(self);
        return 0;
    }
    if (mode == "--folder" && argc == 4) {
        driver::useOffscreenScreen(screen);
        // Qt is told of the program's name alone, so it does not look at the folder and the name
        // that follow, which are for bigFolderChild().
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        return bench::bigFolderChild(argv[2], argv[3]);
    }
    if (mode == "--browse") {
        driver::useOffscreenScreen(screen);
        QApplication app(argc, argv);
        return bench::browseChild();
    }
    if (mode == "--hold") {
        driver::useOffscreenScreen(screen);
        QApplication app(argc, argv);
        return bench::holdChild();
    }
    if (mode == "--gif-lzw" && argc == 3) { // this table alone
        bench::gifLzwSpeed(argv[2]);
        return 0;
    }
    if (mode == "--memory" && argc == 4)
        return memoryChild(argv[2], std::atoi(argv[3]));
    if (mode == "--zoom-step" && argc == 3)
        return zoomStepChild(argv[2]);
    if (mode == "--naive" && argc == 5) {
        QGuiApplication::setDesktopSettingsAware(false);
        return naiveChild(argv[2], QSize(std::atoi(argv[3]), std::atoi(argv[4])));
    }
    const std::string section = argc == 3 ? argv[2] : "";
    // A word that names no section falls through to `everything`, which the check below then
    // refuses.
    const auto only = section == "--waiting" ? Bench::Only::waiting
            : section == "--clicks"          ? Bench::Only::clicks
            : section == "--damaged"         ? Bench::Only::damaged
            : section == "--quality"         ? Bench::Only::quality
            : section == "--parallel"        ? Bench::Only::parallel
            : section == "--zoom"            ? Bench::Only::zoom
            : section == "--first-picture"   ? Bench::Only::firstPicture
                                             : Bench::Only::everything;
    // The full run takes the folder and nothing else: "PICTURES --clicks" passes because a section
    // was recognised, while a misspelt section leaves `everything` with three arguments and ends
    // here.
    if ((argc != 2 && only == Bench::Only::everything) || mode.empty() || mode[0] == '-') {
        std::fprintf(stderr,
                     "usage: %s PICTURES "
                     "[--waiting|--clicks|--quality|--parallel|--damaged|--zoom|--first-picture]\n",
                     argv[0]);
        return 2;
    }
    // Makes the path absolute before chdir(), after which a relative one would no longer lead to
    // the folder. It gives null for a folder that does not exist.
    char *real = realpath(argv[1], nullptr);
    if (!real) {
        std::fprintf(stderr, "no folder %s\n", argv[1]);
        return 2;
    }
    const std::string folder = real;
    std::free(real);
    // The window's lists start in the process's folder, so this has to happen before the window is
    // opened.
    if (chdir(folder.c_str()) != 0)
        return 2;
    machineFacts(folder);
    if (only == Bench::Only::firstPicture) { // this table alone, without a window of its own
        std::printf("\n");
        firstPicture(folder);
        return 0;
    }
    // Done before the window lists the folder, as damaged() looks for the cut files in that list.
    damagedCopies(folder);
    driver::useOffscreenScreen(screen);
    QApplication app(argc, argv);
    // The Bench is a temporary and is destroyed at the end of this statement, so its window is
    // gone while the QApplication still exists.
    Bench(folder).run(only);
    return 0;
}
