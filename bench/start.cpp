// Start → first picture painted, whole processes on a real X server: Zinoskop beside Qt's scaled
// decode in a bare window (zinoskop-bench-bare), each started afresh, interleaved, on the CPUs
// this process may use (the X server and the window manager share them). Zinoskop starts in a
// folder that holds the picture alone; once its lists are on the screen and it has the focus, a
// person's keys choose "Bildfeldgröße" (Shift+Tab to the zoom list, Home) and a click the file. The
// screen is watched through the X server's damage reports: a picture counts as painted when every
// sampled row of the field matches the picture decoded beforehand. Times run from just before the
// process is started.
// Usage: zinoskop-bench-start PICTURES ZINOSKOP BARE [RUNS]

#include "Samples.h"

#include <QImage>
#include <QImageReader>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using bench::Samples;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Where things lie in the window, in pixels from its inner top left corner (15 twips a pixel).
constexpr int fieldLeft = 2; // inside the field's border
constexpr int fieldTop = 202;
struct Box
{
    int x, y, width, height;
};
constexpr Box firstFile{154, 10, 100, 11}; // the file list's first row (2280, 120 twips)
constexpr Box zoomList{428, 107, 60, 11}; // the one-row zoom list (6360, 1560 twips)
constexpr std::array<int, 2> fileClick{182, 15};

struct Child
{
    pid_t pid = 0;
    explicit operator bool() const { return pid > 0; }
};

Child spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            const std::string &folder = {}, int passedAs3 = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (passedAs3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, passedAs3, 3);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : environment)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    Child child;
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        child.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

void end(Child &child)
{
    if (!child)
        return;
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    child.pid = 0;
}

// An X server of its own with a window manager, as a desktop has; ended with this object.
class Session
{
public:
    bool start()
    {
        char runtime[] = "/tmp/zinoskop-bench-start-XXXXXX";
        if (!mkdtemp(runtime))
            return false;
        m_runtime = runtime;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        m_server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten",
                          "tcp", "-br"},
                         {environ, environ + countOf(environ)}, {}, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (m_server && poll(&readable, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        m_display = XOpenDisplay((":" + number).c_str());
        if (!m_display)
            return false;
        for (char **entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (key != "DISPLAY" && key != "QT_QPA_PLATFORM" && key != "WAYLAND_DISPLAY"
                && key != "XDG_SESSION_TYPE" && key != "XDG_RUNTIME_DIR")
                m_environment.push_back(text);
        }
        m_environment.push_back("DISPLAY=:" + number);
        m_environment.push_back("XDG_SESSION_TYPE=x11");
        m_environment.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        m_manager = spawn({"openbox"}, m_environment);
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 500 && !property(root(), check, XA_WINDOW); ++i)
            usleep(10000);
        usleep(200000); // the manager's first round of work done
        return property(root(), check, XA_WINDOW).has_value();
    }

    ~Session()
    {
        if (m_display)
            XCloseDisplay(m_display);
        end(m_manager);
        end(m_server);
        if (!m_runtime.empty())
            fs::remove_all(m_runtime);
    }

    Display *display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    const std::vector<std::string> &environment() const { return m_environment; }

    // The first value of a window's property of 32-bit items.
    std::optional<unsigned long> property(Window window, Atom name, Atom type) const
    {
        const std::vector<unsigned long> values = properties(window, name, type);
        if (values.empty())
            return std::nullopt;
        return values.front();
    }
    std::vector<unsigned long> properties(Window window, Atom name, Atom type) const
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(m_display, window, name, 0, 4096, False, type, &actual, &format,
                               &count, &after, &data)
                    == Success
            && data && format == 32) {
            const auto *items = reinterpret_cast<const unsigned long *>(data);
            values.assign(items, items + count);
        }
        if (data)
            XFree(data);
        return values;
    }

private:
    static std::size_t countOf(char **list)
    {
        std::size_t n = 0;
        while (list[n])
            ++n;
        return n;
    }

    std::string m_runtime;
    Child m_server;
    Child m_manager;
    Display *m_display = nullptr;
    std::vector<std::string> m_environment;
};

// The pixels of one row of the screen, as 0xRRGGBB.
std::vector<uint32_t> screenRow(Display *display, int x, int y, int width)
{
    std::vector<uint32_t> row;
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), 1,
                              AllPlanes, ZPixmap);
    if (!image)
        return row;
    row.reserve(std::size_t(width));
    for (int i = 0; i < width; ++i)
        row.push_back(uint32_t(XGetPixel(image, i, 0)) & 0xffffffu);
    XDestroyImage(image);
    return row;
}

int luma(uint32_t pixel)
{
    return int(((pixel >> 16) & 255) * 3 + ((pixel >> 8) & 255) * 6 + (pixel & 255)) / 10;
}

// What a program should show: the picture's rows at their places in the field.
struct Expected
{
    QSize size;
    std::vector<int> rows;
    std::vector<std::vector<uint32_t>> pixels;
};

Expected expected(const std::string &file, QSize size)
{
    QImageReader reader(QString::fromStdString(file));
    reader.setScaledSize(size);
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    Expected shown{size, {}, {}};
    constexpr int samples = 12; // the first row and the last among them
    for (int k = 0; k < samples && !image.isNull(); ++k) {
        const int y = k * (size.height() - 1) / (samples - 1);
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        shown.rows.push_back(y);
        shown.pixels.emplace_back(line, line + size.width());
        for (uint32_t &pixel : shown.pixels.back())
            pixel &= 0xffffffu;
    }
    return shown;
}

class Watch
{
public:
    explicit Watch(Session &session) : m_session(session), m_display(session.display())
    {
        int error = 0;
        int major = 0;
        int minor = 0;
        m_usable = XDamageQueryExtension(m_display, &m_damageEvent, &error)
                && XTestQueryExtension(m_display, &error, &error, &major, &minor);
        if (m_usable)
            m_damage = XDamageCreate(m_display, session.root(), XDamageReportNonEmpty);
        m_clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
        m_pid = XInternAtom(m_display, "_NET_WM_PID", False);
    }
    bool usable() const { return m_usable; }

    struct Run
    {
        bool ok = false;
        double window = NAN; // the lists on the screen, the clicks given
        double picture = NAN;
        QSize inner; // the window's inner size
    };

    // One fresh process of `argv`; `expected` empty: until its window shows its lists.
    Run once(const std::vector<std::string> &argv, const std::string &folder, bool clicks,
             const Expected *shown)
    {
        Run run;
        settle();
        XDamageSubtract(m_display, m_damage, 0, 0);
        XSync(m_display, False);
        const double started = now();
        Child child = spawn(argv, m_session.environment(), folder);
        if (!child)
            return run;
        Window client = 0;
        bool clicked = !clicks;
        while (now() - started < 20) {
            pollfd readable{ConnectionNumber(m_display), POLLIN, 0};
            if (XPending(m_display) == 0)
                poll(&readable, 1, 50);
            bool changed = false; // drawn on, or the focus moved
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                changed = changed || event.type == m_damageEvent + XDamageNotify
                        || event.type == FocusIn;
            }
            if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
                child.pid = 0;
                break;
            }
            if (!changed)
                continue;
            XDamageSubtract(m_display, m_damage, 0, 0);
            const double seen = now();
            if (!client) {
                client = clientOf(child.pid);
                if (client)
                    XSelectInput(m_display, client, FocusChangeMask);
            }
            int left = 0;
            int top = 0;
            if (!client || !placeOf(client, left, top, run.inner))
                continue;
            if (!clicked) {
                // The keys go where the focus is, which the window manager gives when it will.
                if (!listsShown(left, top) || !focused(client))
                    continue;
                run.window = seen - started;
                if (!shown)
                    break;
                // Shift+Tab: from the drive list, where the focus starts, round to the zoom list.
                // Keys, not a click: the window manager holds a click until it has seen it,
                // and lets keys pass meanwhile.
                keyDown(XK_Shift_L);
                key(XK_Tab);
                keyUp(XK_Shift_L);
                key(XK_Home);
                clickAt(left + fileClick[0], top + fileClick[1]);
                XFlush(m_display);
                clicked = true;
                continue;
            }
            if (shown && pictureShown(*shown, left + fieldLeft, top + fieldTop)) {
                run.picture = seen - started;
                run.ok = true;
                break;
            }
        }
        run.ok = run.ok || (!shown && !std::isnan(run.window));
        end(child);
        return run;
    }

private:
    // Until the last program's window has left the screen.
    void settle()
    {
        const Atom list = m_clientList;
        for (int i = 0; i < 200 && !m_session.properties(m_session.root(), list, XA_WINDOW).empty();
             ++i)
            usleep(5000);
        usleep(100000);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    Window clientOf(pid_t pid) const
    {
        for (unsigned long window : m_session.properties(m_session.root(), m_clientList, XA_WINDOW))
            if (m_session.property(Window(window), m_pid, XA_CARDINAL)
                == static_cast<unsigned long>(pid))
                return Window(window);
        return 0;
    }

    bool placeOf(Window client, int &left, int &top, QSize &inner) const
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, client, &attributes)
            || attributes.map_state != IsViewable)
            return false;
        Window child = 0;
        XTranslateCoordinates(m_display, client, m_session.root(), 0, 0, &left, &top, &child);
        inner = QSize(attributes.width, attributes.height);
        return true;
    }

    bool focused(Window client) const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        while (focus != client && focus != 0 && focus != PointerRoot && focus != m_session.root()) {
            Window root = 0;
            Window parent = 0;
            Window *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, focus, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            focus = parent;
        }
        return focus == client;
    }

    // A list's white with a name written on it, not the black of the bare screen.
    bool written(const Box &box, int left, int top) const
    {
        int light = 0;
        int dark = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (uint32_t pixel : screenRow(m_display, left + box.x, top + y, box.width)) {
                light += luma(pixel) >= 220;
                dark += luma(pixel) < 110;
            }
        }
        return light * 2 >= box.width * box.height && dark >= 8;
    }

    // Any paint at all, not the black of the bare screen: the zoom list's chosen entry is
    // written light on the highlight.
    bool painted(const Box &box, int left, int top) const
    {
        int lit = 0;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (uint32_t pixel : screenRow(m_display, left + box.x, top + y, box.width))
                lit += luma(pixel) >= 60;
        return lit * 10 >= box.width * box.height * 7;
    }

    bool listsShown(int left, int top) const
    {
        return written(firstFile, left, top) && painted(zoomList, left, top);
    }

    bool pictureShown(const Expected &shown, int left, int top) const
    {
        for (std::size_t k = 0; k < shown.rows.size(); ++k) {
            const std::vector<uint32_t> row =
                    screenRow(m_display, left, top + shown.rows[k], shown.size.width());
            if (row.size() != shown.pixels[k].size())
                return false;
            long difference = 0;
            for (std::size_t i = 0; i < row.size(); ++i)
                for (int shift : {0, 8, 16})
                    difference += std::abs(int((row[i] >> shift) & 255)
                                           - int((shown.pixels[k][i] >> shift) & 255));
            // Another reduction than Qt's differs by a level or two; the bare field or another
            // part of the picture by tens.
            if (difference > long(row.size()) * 3 * 6)
                return false;
        }
        return true;
    }

    void clickAt(int x, int y)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
    }

    void keyDown(KeySym symbol)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), True, 0);
    }
    void keyUp(KeySym symbol)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), False, 0);
    }
    void key(KeySym symbol)
    {
        keyDown(symbol);
        keyUp(symbol);
    }

    Session &m_session;
    Display *m_display;
    bool m_usable = false;
    int m_damageEvent = 0;
    Damage m_damage = 0;
    Atom m_clientList = 0;
    Atom m_pid = 0;
};

// The size "Bildfeldgröße" shows a picture at: the largest whole percentage that fits the field.
QSize fitted(QSize picture, QSize field)
{
    const int percent = std::min(int(std::floor(field.width() * 100.0 / picture.width())),
                                 int(std::floor(field.height() * 100.0 / picture.height())));
    return {int(std::lround(picture.width() * percent / 100.0)),
            int(std::lround(picture.height() * percent / 100.0))};
}

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s PICTURES ZINOSKOP BARE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string pictures = fs::absolute(argv[1]).string();
    // Absolute: the programs start in another folder.
    const std::string zinoskop = fs::absolute(argv[2]).string();
    const std::string bare = fs::absolute(argv[3]).string();
    const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 11;
    std::printf("## Start → first picture painted (whole process, on a real X server)\n\n");
    Session session;
    if (!session.start()) {
        std::printf("Left out: Xvfb with openbox did not start.\n\n");
        return 0;
    }
    Watch watch(session);
    if (!watch.usable()) {
        std::printf("Left out: the X server offers no damage reports or test input.\n\n");
        return 0;
    }
    const fs::path folder =
            fs::temp_directory_path() / ("zinoskop-bench-start-" + std::to_string(getpid()));
    const Watch::Run first = watch.once({zinoskop}, pictures, true, nullptr);
    if (!first.ok) {
        std::printf("Left out: Zinoskop's window did not show its lists.\n\n");
        return 0;
    }
    const QSize field = first.inner - QSize(4, 204);
    std::printf(
            "- %d CPUs; Xvfb 1920 × 1080 with openbox, all on these CPUs; window inside %d × %d, "
            "field %d × %d pixels; %d runs each, interleaved\n",
            allowedCpus(), first.inner.width(), first.inner.height(), field.width(), field.height(),
            runs);
    std::printf("- Zinoskop starts in a folder with the picture alone (a link to it); once its "
                "lists show and it has the focus, Shift+Tab to the zoom list, Home "
                "(\"Bildfeldgröße\") and a click on the file; Qt's bare window is given the file "
                "and the size, and decodes with "
                "`QImageReader::setScaledSize` while its window maps\n");
    std::printf("- from just before the process starts until the X server shows the whole "
                "picture (12 rows across it, each within 6 levels of Qt's decode)\n\n");
    std::printf("| picture | shown at | Zinoskop: lists shown, focused | Zinoskop: picture painted "
                "| Qt "
                "bare window: picture painted | Qt ÷ Zinoskop |\n|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool failed = false;
    std::optional<double> ratio24;
    // The twin with restart markers decodes in stripes on every core; the target is the plain one.
    for (const char *name : {"24mp.jpg", "24mp-restart.jpg", "100mp.jpg"}) {
        const std::string file = pictures + "/" + name;
        const QSize natural = QImageReader(QString::fromStdString(file)).size();
        if (!natural.isValid())
            continue;
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_symlink(file, folder / name);
        const QSize size = fitted(natural, field);
        const Expected shown = expected(file, size);
        const std::vector<std::string> ours{zinoskop};
        const std::vector<std::string> qt{bare, file, std::to_string(size.width()),
                                          std::to_string(size.height())};
        Samples lists;
        Samples painted;
        Samples qtPainted;
        // The first round warms the caches and is not counted.
        for (int i = 0; i <= runs; ++i) {
            const Watch::Run a = watch.once(ours, folder.string(), true, &shown);
            const Watch::Run b = watch.once(qt, folder.string(), false, &shown);
            failed = failed || !a.ok || !b.ok;
            if (i == 0)
                continue;
            if (a.ok) {
                lists.add(a.window);
                painted.add(a.picture);
            }
            if (b.ok)
                qtPainted.add(b.picture);
        }
        std::printf("| %s | %d × %d | %s | %s | %s | %s |\n", name, size.width(), size.height(),
                    lists.text().c_str(), painted.text().c_str(), qtPainted.text().c_str(),
                    Samples::ratio(qtPainted, painted).c_str());
        std::fflush(stdout);
        if (std::string(name) == "24mp.jpg" && !painted.empty() && !qtPainted.empty())
            ratio24 = qtPainted.median() / painted.median();
    }
    fs::remove_all(folder);
    std::printf("\nIn ms: median [lowest–highest].%s\n\n",
                failed ? " Some runs did not show the picture within 20 s and are left out." : "");
    if (ratio24)
        std::printf("| target | measured | |\n|---|---|---|\n| 24 MP start → first picture "
                    "painted, ahead of Qt's bare window by ≥ 1.3 × | %.2f × | %s |\n\n",
                    *ratio24, *ratio24 >= 1.3 ? "met" : "MISSED");
    return 0;
}
