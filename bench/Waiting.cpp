/*
 * Measures whether the window stays responsive: waiting() clicks large pictures in the window it
 * is given and times stalls and paints, then starts this program afresh for a paced and a held
 * walk through a folder. Those processes end in browseChild() and holdChild(), whose one printed
 * line waiting() parses, so the order and number of the figures must agree on both sides. A paint
 * is recognised by comparing toolkit::paintsShown() with a copy taken just before the click or
 * key. The section closes by judging the collected figures against its targets.
 */
#include "Waiting.h"

#include "Processes.h"
#include "Samples.h"

#include "driver/Person.h"
#include "picture/Loader.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/internal/ImageView.h"
#include "work/Pools.h"
#include "work/Probes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace bench {

namespace {

// The browsing folder's pictures and the pace of a person reading each.
constexpr int BrowsedPictures = 40;
// Also the time both children let the window settle before they go on from the first picture, so a
// change here moves the moment of the idle memory figure as well as the pace.
constexpr double PaceSeconds = 0.3;
// A held key as X repeats it: 25 presses a second for 5 s.
constexpr int HeldPresses = 125;
constexpr double RepeatSeconds = 0.04;

// Ticks every 2 ms on the window's thread: the longest gap between two ticks is the
// longest the event loop went without taking an event.
class StallWatch
{
public:
    // Must be built on the thread to be watched. The timer ticks only when that thread's event
    // loop runs, so a handler that works for 80 ms shows as a gap of about 80 ms between m_last
    // and the next tick.
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // The gap still open since the last tick counts too: with a worst of 12 ms and the last tick
    // 30 ms ago it returns 0.030. Without that, a stall lasting up to the moment of asking would
    // be lost.
    double worstSeconds()
    {
        const qint64 now = m_clock.nsecsElapsed();
        return double(std::max(m_worst, now - m_last)) / 1e9;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    // Nanoseconds on m_clock, as is m_worst. Starting at 0 makes the first gap run from the
    // construction.
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// A time stays NaN until its paint is seen: a picture can get its final rendering without a
// preview, and a wait that runs out leaves `final` unset.
struct Shown
{
    double preview = std::nan(""); // seconds after the start, when a preview was first painted
    double final = std::nan("");
};

// Lets the window work until the view has painted a final rendering of a new picture; when its
// preview and final one were painted, from `clock`.
Shown untilFinalPainted(const QElapsedTimer &clock, toolkit::PaintsShown before)
{
    Shown shown;
    // Sleeps until the next event: with a time limit, processEvents drops WaitForMoreEvents (Qt
    // 6.4) and the wait would spin on a CPU the renders need. The ticks bound each sleep.
    QTimer tick;
    tick.start(5);
    // After 60 s the wait gives up and returns what it has, with `final` still NaN.
    while (clock.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const toolkit::PaintsShown now = toolkit::paintsShown();
        const double at = double(clock.nsecsElapsed()) / 1e9;
        // Only the first preview sets the time. When a preview and the final rendering are both
        // painted within one processEvents() call, they get the same time.
        if (now.previews > before.previews && std::isnan(shown.preview))
            shown.preview = at;
        if (now.finals > before.finals) {
            shown.final = at;
            break;
        }
    }
    return shown;
}

// A comparison with NaN is false, so a figure that was never measured reads MISSED.
const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

double timed(const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

void waiting(frmZinoskop &window, driver::Person &person, const std::string &folder,
             const std::string &self)
{
    std::printf("## The window never waits\n\n");
    std::printf("Fitted (\"Bildfeldgröße\"), in this window. Stall: the longest the window's "
                "event loop went without taking an event (a 2 ms timer's longest gap), from the "
                "file click until its final rendering is painted, the click's own handler "
                "included. Preview and final: click → painted. Render alone: the picture's "
                "render of the fitted view on a thread of its own in this process, without and "
                "with a preview asked for. Median [min–max] in ms over 5 runs each; the stall in "
                "runs of its own, as "
                "the timer's ticks slow the decode.\n\n");
    std::printf("| picture | stall | preview painted | final painted | render alone | render "
                "with preview |\n|---|---|---|---|---|---|\n");
    person.pickZoom(0);
    person.waitPainted();
    double worstStall = 0;
    double preview24 = std::nan("");
    double withPreviewRatio = std::nan("");
    for (const char *file : {"24mp-progressive.jpg", "100mp.jpg"}) {
        Samples stall;
        Samples preview;
        Samples final;
        // The watch's ticks cost the decode its share of two CPUs: stalls and times are
        // measured in runs of their own.
        for (int i = 0; i < 10; ++i) {
            // Runs 0, 2, 4, 6 and 8 carry the watch and the five odd ones give the paint times, so
            // each column rests on five values.
            const bool watched = i % 2 == 0;
            // Another picture goes first so that the timed click is a change of picture. Its
            // paints are waited for before `before` is read, or they would pass for those of the
            // new one.
            person.clickFile("a-spacer.bmp");
            driver::waitRendered();
            person.waitPainted();
            const toolkit::PaintsShown before = toolkit::paintsShown();
            std::optional<StallWatch> watch;
            if (watched)
                watch.emplace();
            QElapsedTimer clock;
            clock.start();
            person.clickFile(file);
            const Shown shown = untilFinalPainted(clock, before);
            if (watched) {
                // Asked for only after the final paint. The watch was started ahead of the click,
                // so the click's own handler lies within its gaps.
                const double stalled = watch->worstSeconds();
                stall.add(stalled);
                worstStall = std::max(worstStall, stalled);
            } else {
                preview.add(shown.preview);
                final.add(shown.final);
            }
        }
        const picture::Picture loaded = picture::load(folder + "/" + file).value();
        // imgAnzeige still shows `file` from the last run, so its size is the fitted one. Dividing
        // by 15 gives the pixels to render: 28740 becomes 1916.
        const QSize view(int(std::lround(window.imgAnzeige.Width() / 15)),
                         int(std::lround(window.imgAnzeige.Height() / 15)));
        const QRect visible(QPoint(0, 0), view);
        // Each on a fresh thread, as the window's renders run: memory a thread frees goes back
        // to the system, where the main thread's heap would keep it for the next render.
        const auto onThread = [](const std::function<void()> &render) {
            // The join() ends the thread before `seconds` is read, so the captured reference stays
            // valid and the value is complete.
            double seconds = 0;
            std::thread([&] { seconds = timed(render); }).join();
            return seconds;
        };
        // With the helpers a window's render borrows.
        work::PoolHelpers helpers(work::pools().renderHelpers);
        Samples plain;
        Samples previewed;
        for (int i = 0; i < 5; ++i) {
            // The two kinds alternate within each run. The second passes a callback that does
            // nothing: its presence alone asks for the preview.
            plain.add(onThread([&] { (void)loaded.render({view, visible, {}, {}, &helpers}); }));
            previewed.add(onThread([&] {
                (void)loaded.render(
                        {view, visible, {}, [](const picture::Rendering &) {}, &helpers});
            }));
        }
        // Compared as strings, since `file` is a pointer. These two targets concern the
        // progressive picture alone, while worstStall spans both.
        if (file == std::string("24mp-progressive.jpg")) {
            preview24 = preview.median();
            withPreviewRatio = previewed.median() / plain.median();
        }
        std::printf("| %s | %s | %s | %s | %s | %s |\n", file, stall.text().c_str(),
                    preview.text().c_str(), final.text().c_str(), plain.text().c_str(),
                    previewed.text().c_str());
        std::fflush(stdout);
    }

    std::printf("\nBrowsing: a fresh process in a folder of %d different 24 MP JPEGs, fitted, a "
                "Down press every %.0f ms from the first file to the last. Step: key → the new "
                "picture's final rendering painted. Peak: the largest resident size over the "
                "idle window with the first picture shown; after: the resident size over that, "
                "the last picture shown a moment.\n\n",
                BrowsedPictures, PaceSeconds * 1000);
    const Finished browsed = run({self, "--browse"}, folder + "/browse");
    double median = std::nan("");
    double longest = std::nan("");
    double peak = std::nan("");
    double after = std::nan("");
    // When the child ends with another status than 0 its output is not parsed, so the NaNs stay,
    // the table is still printed and the browsing targets read MISSED.
    if (browsed.status != 0
        || std::sscanf(browsed.out.c_str(), "%lf %lf %lf %lf", &median, &longest, &peak, &after)
                != 4)
        std::printf("browsing failed\n");
    std::printf("| steps | median step | longest step | peak over idle | after, over idle "
                "|\n|---|---|---|---|---|\n");
    std::printf("| %d | %.1f ms | %.1f ms | %.1f MiB | %.1f MiB |\n\n", BrowsedPictures - 1,
                median * 1000, longest * 1000, peak, after);

    std::printf("Holding Down: a fresh process in the same folder, fitted, %d presses %.0f ms "
                "apart as a held key repeats (back up the folder from its end). Painted: the "
                "presses after which a rendering of the chosen picture was painted before the "
                "next; release: the last press → its final rendering painted.\n\n",
                HeldPresses, RepeatSeconds * 1000);
    const Finished held = run({self, "--hold"}, folder + "/browse");
    // Stays -1 when the child fails, which is below the 10 pictures of the target.
    int painted = -1;
    double release = std::nan("");
    if (held.status != 0 || std::sscanf(held.out.c_str(), "%d %lf", &painted, &release) != 2)
        std::printf("holding failed\n");
    std::printf("| presses | pictures painted | release → right picture |\n|---|---|---|\n");
    std::printf("| %d | %d | %.1f ms |\n\n", HeldPresses, painted, release * 1000);

    std::printf("| target | measured | |\n|---|---|---|\n");
    std::printf("| longest stall while the 24 MP progressive and the 100 MP JPEG decode ≤ 50 ms "
                "(worst run) | %.1f ms | %s |\n",
                worstStall * 1000, verdict(worstStall <= 0.050));
    std::printf("| 24 MP progressive: preview painted ≤ 100 ms after the click | %.1f ms | %s |\n",
                preview24 * 1000, verdict(preview24 <= 0.100));
    std::printf("| 24 MP progressive: render with its preview ≤ 1.1 × without | %.2f × | %s |\n",
                withPreviewRatio, verdict(withPreviewRatio <= 1.1));
    std::printf("| browsing: median step ≤ 30 ms | %.1f ms | %s |\n", median * 1000,
                verdict(median <= 0.030));
    std::printf("| browsing: peak over idle ≤ 150 MiB | %.1f MiB | %s |\n", peak,
                verdict(peak <= 150));
    std::printf("| holding Down: ≥ 10 pictures painted in 5 s | %d | %s |\n\n", painted,
                verdict(painted >= 10));
    std::fflush(stdout);
}

// Needs a QApplication made by the caller. It prints nothing and returns 1 when the folder holds
// too few pictures, the peak cannot be reset or the walk did not end on the last picture's row, so
// a lost key press fails the run instead of shortening it.
int browseChild()
{
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    person.pickZoom(0);
    person.waitPainted();
    QListView &list = driver::listOf(window->filAuswahl);
    if (list.model()->rowCount() < BrowsedPictures)
        return 1;
    driver::clickRow(list, 0);
    driver::waitRendered();
    person.waitPainted();
    // Idle, as a person looks at the first picture: what is rendered ahead is in place.
    QTest::qWait(int(PaceSeconds * 1000));
    const double idle = residentMiB();
    // Reset after the first picture has settled, so the peak covers the walk and not the work of
    // opening the window.
    if (!resetPeak())
        return 1;
    Samples steps;
    double longest = 0;
    for (int i = 1; i < BrowsedPictures; ++i) {
        const toolkit::PaintsShown before = toolkit::paintsShown();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(list.viewport(), Qt::Key_Down);
        const double step = untilFinalPainted(clock, before).final;
        steps.add(step);
        longest = std::max(longest, step);
        // The pace counts from the key press: a step of 45 ms leaves a rest of 255 ms, and one of
        // more than 300 ms is followed by the next press at once.
        const int rest = int(PaceSeconds * 1000 - double(clock.elapsed()));
        if (rest > 0)
            QTest::qWait(rest);
    }
    if (list.currentIndex().row() != BrowsedPictures - 1)
        return 1;
    // Read before the closing pause, so what happens during that pause shows only in the last
    // figure.
    const double peak = peakMiB() - idle;
    // As a person looks at the last picture: what is kept once the work ahead has settled.
    QTest::qWait(int(PaceSeconds * 1000));
    std::printf("%.6f %.6f %.1f %.1f\n", steps.median(), longest, peak, residentMiB() - idle);
    return 0;
}

// Unlike browseChild(), this presses on whether or not a picture has been painted. Only the last
// press is waited for, and the function returns 1 if the selection ends on another row than the
// one counted along in `row`.
int holdChild()
{
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    person.pickZoom(0);
    person.waitPainted();
    QListView &list = driver::listOf(window->filAuswahl);
    const int rows = list.model()->rowCount();
    if (rows < 2)
        return 1;
    driver::clickRow(list, 0);
    driver::waitRendered();
    person.waitPainted();
    QTest::qWait(int(PaceSeconds * 1000));
    int painted = 0;
    int row = 0;
    int step = 1;
    double release = std::nan(""); // after the last press
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < HeldPresses; ++i) {
        // Turns round at either end. In a folder of 40 files the 125 presses go 39 down, 39 up, 39
        // down and 8 up, ending on row 31. With fewer than two rows the turned step would leave
        // the list as well.
        if (row + step < 0 || row + step >= rows)
            step = -step;
        row += step;
        const toolkit::PaintsShown before = toolkit::paintsShown();
        QElapsedTimer pressed;
        pressed.start();
        QTest::keyClick(list.viewport(), step > 0 ? Qt::Key_Down : Qt::Key_Up);
        const bool last = i == HeldPresses - 1;
        // Due times count from the start of the hold and not from the press before, so one late
        // press does not push back the rest: the third interval ends at 3 × 0.04 s = 120 ms.
        const qint64 due = qint64((i + 1) * RepeatSeconds * 1e9);
        // Other presses stop here at their due time. The last one goes on beyond it until its
        // final rendering is painted, or until 60 s have passed since the press.
        while (clock.nsecsElapsed() < due || (last && std::isnan(release))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (last && std::isnan(release) && toolkit::paintsShown().finals > before.finals)
                release = double(pressed.nsecsElapsed()) / 1e9;
            if (pressed.elapsed() > 60'000)
                return 1;
        }
        // The last press has no next one to be in time for, so it is left out and the count can
        // reach 124 at most.
        if (!last && toolkit::paintsShown().finals > before.finals)
            ++painted;
    }
    driver::waitIdle();
    if (list.currentIndex().row() != row)
        return 1;
    std::printf("%d %.6f\n", painted, release);
    return 0;
}

} // namespace bench
