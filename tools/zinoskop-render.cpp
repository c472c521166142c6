// Shows one picture file in the main window, offscreen, as a person would: the zoom entry
// first, then through the lists to the file, and a click on it.
// Usage: zinoskop-render FILE WIDTH HEIGHT [--zoom INDEX] [--then INDEX]... [--out FIELD.png]
// Each --then picks another zoom entry once the picture is shown, at a person's quickest, without
// waiting for the paint of the one before; the caption and the field are those of the last.

#include "driver/Person.h"
#include "window/frmZinoskop.h"
#include "window/toolkit/Application.h"
#include "work/Threads.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Arguments
{
    std::string file;
    QSize field;
    int zoom = 0;
    std::vector<int> then;
    std::string out;
};

// Accepts only text that is a decimal number to its end: "12x" fails because `end` stops at the x,
// "" because `end` never moves. A number too large for a long comes back from strtol as the long's
// limit, which the range check then refuses.
std::optional<int> number(const char *text, int low, int high)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return int(value);
}

std::optional<Arguments> parse(int argc, char *argv[])
{
    if (argc < 4)
        return std::nullopt;
    Arguments arguments;
    arguments.file = argv[1];
    // The field's size is bounded by what a screen of Qt's can be.
    const std::optional<int> width = number(argv[2], 1, 16000);
    const std::optional<int> height = number(argv[3], 1, 16000);
    if (!width || !height || arguments.file.empty())
        return std::nullopt;
    arguments.field = QSize(*width, *height);
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        if (option == "--zoom") {
            const std::optional<int> zoom = number(argv[i + 1], 0, 5);
            if (!zoom)
                return std::nullopt;
            arguments.zoom = *zoom;
        } else if (option == "--then") {
            const std::optional<int> zoom = number(argv[i + 1], 0, 5);
            if (!zoom)
                return std::nullopt;
            arguments.then.push_back(*zoom);
        } else if (option == "--out" && argv[i + 1][0] != '\0') {
            arguments.out = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// Returns 2 so that callers can pass it on as the exit status, apart from the 1 that main keeps
// for "Keine Bilddatei".
int fail(const char *message, const std::string &detail = {})
{
    std::fprintf(stderr, "zinoskop-render: %s%s\n", message, detail.c_str());
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments)
        return fail("usage: zinoskop-render FILE WIDTH HEIGHT [--zoom INDEX] [--then INDEX]... "
                    "[--out FIELD.png]");
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file = fs::absolute(arguments->file, error);
    if (error || !fs::is_regular_file(file, error))
        return fail("no such file: ", arguments->file);

    work::prepareThreads(); // as the program does
    driver::useOffscreenScreen(driver::screenForField(arguments->field));
    QApplication app(argc, argv);
    toolkit::quietLibraryMessages(); // as the program does: a file it handles prints nothing
    const std::unique_ptr<frmZinoskop> window = driver::openWindow();
    driver::Person person(*window);
    const QSize field = window->picAnzeige.inner()->size();
    if (field != arguments->field)
        return fail("the display field came out at a size other than asked for");

    person.pickZoom(arguments->zoom);
    person.waitPainted();
    const std::string name = file.filename().native();
    if (!person.openFolder(file.parent_path().native()))
        return fail("the folder list offers no way to ", file.parent_path().native());
    if (!person.offer(name))
        return fail("the file list does not offer ", name);
    person.clickFile(name);
    person.waitPainted();
    for (const int zoom : arguments->then) {
        person.pickZoom(zoom);
        QCoreApplication::processEvents();
    }
    if (!arguments->then.empty())
        person.waitPainted();
    // A paint that finds the pixels undecodable tells the window after it: let that land.
    QCoreApplication::processEvents();

    const std::string caption = window->lblMaßstab.Caption();
    std::printf("%s\n", caption.c_str());
    if (!arguments->out.empty()) {
        const QImage pixels = window->picAnzeige.inner()->grab().toImage();
        if (!pixels.save(QFile::decodeName(QByteArray::fromStdString(arguments->out)), "png"))
            return fail("cannot write ", arguments->out);
    }
    return caption == "Keine Bilddatei" ? 1 : 0;
}
