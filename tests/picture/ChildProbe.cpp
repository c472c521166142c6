/*
 * Loads and renders one picture file in a forked child, so that a crash, a hang or a memory
 * runaway there becomes a result for the caller and not its own end. loadAndRender makes the pipe,
 * forks and reads with a deadline; the child limits its address space, does the work in run and
 * writes one fixed-size Message. A message that arrives whole becomes the Report; otherwise the
 * outcome is Hung or Crashed. The pipe has to exist before the fork, and the parent has to close
 * its write end before it reads.
 */
#include "ChildProbe.h"

#include "picture/Loader.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace probe {

namespace {

// Far above the 1 GiB a load may take: only there so that a runaway cannot take the machine
// down with the test. What the test judges is the measured peak.
constexpr qint64 AddressSpaceHeadroom = qint64(4) << 30;

// What the child sends back through its pipe.
struct Message
{
    // Plain values only: the struct crosses the pipe as raw bytes, and a pointer into the child's
    // heap, such as a QString holds, would mean nothing in the parent.
    Outcome outcome;
    int width;
    int height;
    int errorNumber;
    double milliseconds;
    double cpuMilliseconds;
    double loadMilliseconds;
    double slowerRenderMilliseconds;
    qint64 peakGrowthKiB;
    char detail[96];
};

// The field is given with its colon: for "VmRSS:" the line "VmRSS:   1234 kB" is cut to "1234 kB"
// and gives 1234. The result is -1 if the file cannot be opened or has no such field.
qint64 statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                    .trimmed()
                    .split(' ')
                    .first()
                    .toLongLong();
    }
    return -1;
}

// Without this, VmHWM could still hold a peak from before the load, and the growth that run
// reports would be too large. If the file cannot be opened, the old peak stays.
void resetPeakResident()
{
    QFile clearRefs("/proc/self/clear_refs");
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5"); // 5: the peak resident size starts again from now
}

// What the process's threads have worked, user and system time together.
double cpuMilliseconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Rounding can take the short side of a very thin picture to 0: 10000 by 1, scaled to a view less
// than 10000 wide, has no height left. Hence the floor of 1 by 1.
QSize fitted(QSize natural)
{
    return natural.scaled(ViewWidth, ViewHeight, Qt::KeepAspectRatio).expandedTo({1, 1});
}

// What a render shows, as the window has it: pixels, an empty field, or (for pixels that do not
// decode, whatever their size) no picture at all.
enum class Drawn { Pixels, Nothing, NoPicture };

// The outcome is looked at before the image, so that a refused render counts as no picture and not
// as an empty field.
Drawn draws(const picture::Picture &picture, QSize view, QRect visible)
{
    try {
        const picture::Rendering rendering = picture.render(view, visible);
        if (rendering.outcome == picture::RenderOutcome::Undecodable
            || rendering.outcome == picture::RenderOutcome::OutOfMemory)
            return Drawn::NoPicture;
        return rendering.image.isNull() ? Drawn::Nothing : Drawn::Pixels;
    } catch (const std::bad_alloc &) {
        return Drawn::Nothing; // the image view catches it and leaves the field empty
    }
}

// The peak is reset and the starting size read before the load, so that the growth covers the load
// and both renders.
Message run(const std::string &path)
{
    Message message = {};
    resetPeakResident();
    const qint64 startKiB = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const double startCpu = cpuMilliseconds();

    Result<picture::Picture> loaded = ErrorNumber::OutOfMemory;
    try {
        loaded = picture::load(path);
    } catch (const std::bad_alloc &) {
        loaded = ErrorNumber::OutOfMemory; // as the window's error mode records it
    }
    message.loadMilliseconds = double(timer.nsecsElapsed()) / 1e6;
    if (!loaded.ok()) {
        message.outcome = Outcome::NoPicture;
        message.errorNumber = int(loaded.error());
    } else {
        const picture::Picture &shown = loaded.value();
        const QSize natural = shown.naturalSize();
        message.width = natural.width();
        message.height = natural.height();
        const QSize fit = fitted(natural);
        const QSize zoomed = natural * 4;
        QElapsedTimer render;
        render.start();
        const Drawn fitDrawn = draws(shown, fit, QRect(QPoint(0, 0), fit));
        const double fitMilliseconds = double(render.nsecsElapsed()) / 1e6;
        render.restart();
        // Only the top left part that fits the view is asked for. A 30 by 10 picture is 120 by 40
        // here, and the intersection keeps the rectangle within that.
        const Drawn zoomDrawn =
                draws(shown, zoomed,
                      QRect(0, 0, ViewWidth, ViewHeight) & QRect(QPoint(0, 0), zoomed));
        message.slowerRenderMilliseconds =
                std::max(fitMilliseconds, double(render.nsecsElapsed()) / 1e6);
        const bool fitDraws = fitDrawn == Drawn::Pixels;
        const bool zoomDraws = zoomDrawn == Drawn::Pixels;
        message.outcome = fitDraws && zoomDraws ? Outcome::Shown : Outcome::Blank;
        // One refused render is enough to overrule the outcome set above; the natural size stays
        // in the message.
        if (fitDrawn == Drawn::NoPicture || zoomDrawn == Drawn::NoPicture) {
            message.outcome = Outcome::NoPicture;
            message.errorNumber = 0; // refused by its render, not by the load
        } else if (!fitDraws || !zoomDraws) {
            // The text goes through "%s" because one of them holds a percent sign, which would be
            // read as a format.
            std::snprintf(message.detail, sizeof message.detail, "%s",
                          !fitDraws && !zoomDraws ? "neither render draws"
                                  : fitDraws      ? "the 400 % render draws nothing"
                                                  : "the fitted render draws nothing");
        }
    }
    message.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    message.cpuMilliseconds = cpuMilliseconds() - startCpu;
    message.peakGrowthKiB = statusKiB("VmHWM:") - startKiB;
    return message;
}

[[noreturn]] void child(int out, const std::string &path, qint64 addressSpace)
{
    const qint64 sizeKiB = statusKiB("VmSize:");
    // ASan's shadow memory is address space too: a sanitized child runs without the limit.
#if !defined(__SANITIZE_ADDRESS__)
    if (sizeKiB > 0) {
        // A positive addressSpace is the whole limit in bytes; otherwise the headroom is added to
        // what the child already has, so 1 GiB in use gives a limit of 5 GiB.
        const rlim_t limit =
                rlim_t(addressSpace > 0 ? addressSpace : sizeKiB * 1024 + AddressSpaceHeadroom);
        const rlimit addressSpace = {limit, limit};
        setrlimit(RLIMIT_AS, &addressSpace);
    }
#else
    (void)sizeKiB;
    (void)addressSpace;
#endif
    const Message message = run(path);
    // The message is far smaller than a pipe's buffer, so the write does not wait for the parent
    // to read.
    const bool sent = ::write(out, &message, sizeof message) == ssize_t(sizeof message);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(sent ? 0 : 1);
}

enum class Answer { Sent, TimedOut, Closed };

// The deadline holds for the whole message, not for each read: of 10000 ms, 4000 ms after the
// start, poll gets 6000. Once nothing is left, ready is 0 and the answer is TimedOut.
Answer readAll(int fd, Message &message, int timeoutMilliseconds)
{
    auto *bytes = reinterpret_cast<char *>(&message);
    std::size_t got = 0;
    QElapsedTimer timer;
    timer.start();
    while (got < sizeof message) {
        const int left = timeoutMilliseconds - int(timer.elapsed());
        pollfd wait = {fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&wait, 1, left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Answer::TimedOut;
        const ssize_t n = ::read(fd, bytes + got, sizeof message - got);
        // 0 is the end of the pipe: the child ended before its message was whole, and the part
        // that came is not used.
        if (n <= 0)
            return Answer::Closed;
        got += std::size_t(n);
    }
    return Answer::Sent;
}

} // namespace

const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Shown:
        return "shown";
    case Outcome::NoPicture:
        return "Keine Bilddatei";
    case Outcome::Blank:
        return "loaded but blank";
    case Outcome::Crashed:
        return "crashed";
    case Outcome::Hung:
        return "hung";
    }
    return "?";
}

Report loadAndRender(const std::string &path, int hangSeconds, qint64 addressSpace)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {Outcome::Crashed, {}, 0, 0, 0, 0, QString("no pipe: %1").arg(std::strerror(errno))};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        child(channel[1], path, addressSpace);
    }
    ::close(channel[1]);
    if (pid < 0) {
        ::close(channel[0]);
        return {Outcome::Crashed, {}, 0, 0, 0, 0, QString("no fork: %1").arg(std::strerror(errno))};
    }

    Message message = {};
    const Answer answer = readAll(channel[0], message, hangSeconds * 1000);
    ::close(channel[0]);
    // A hung child has to be killed before waitpid, which would otherwise wait for it without end.
    if (answer == Answer::TimedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    Report report;
    if (answer == Answer::TimedOut) {
        report.outcome = Outcome::Hung;
        report.detail = QString("killed after %1 s").arg(hangSeconds);
    } else if (answer == Answer::Closed) {
        report.outcome = Outcome::Crashed;
        // Exit code 1 here can be the child's own sign that its write failed.
        report.detail = WIFSIGNALED(status)
                ? QString::fromLocal8Bit(strsignal(WTERMSIG(status)))
                : QString("exited with %1 and no report").arg(WEXITSTATUS(status));
    } else {
        report.outcome = message.outcome;
        report.natural = QSize(message.width, message.height);
        report.errorNumber = message.errorNumber;
        report.milliseconds = message.milliseconds;
        report.cpuMilliseconds = message.cpuMilliseconds;
        report.loadMilliseconds = message.loadMilliseconds;
        report.slowerRenderMilliseconds = message.slowerRenderMilliseconds;
        report.peakGrowthKiB = message.peakGrowthKiB;
        report.detail = QString::fromUtf8(message.detail);
    }
    return report;
}

} // namespace probe
