#include "LoadAndRender.h"

#include "Feedback.h"

#include "picture/Loader.h"

#include <QByteArrayView>
#include <QGuiApplication>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

namespace {

// One file in memory, rewritten for every input: the loader opens it by path as any other
// regular file, and no input touches the disk.
class InputFile
{
public:
    InputFile() : m_fd(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    InputFile(InputFile &&) = delete;
    InputFile &operator=(InputFile &&) = delete;
    ~InputFile() { ::close(m_fd); }

    const std::string &write(const uint8_t *data, size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0
            || (size > 0 && ::pwrite(m_fd, data, size, 0) != ssize_t(size))) {
            std::perror("writing the input file");
            std::abort();
        }
        return m_path;
    }

private:
    int m_fd;
    std::string m_path;
};

// Metafiles draw text, and Qt's fonts want a GUI application, as the window has; this one
// needs no screen.
void startGuiApplication()
{
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zinoskop-fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

// The image view takes an allocation failure as nothing to draw; so do the targets.
bool draws(const picture::Picture &picture, QSize view, QRect visible)
{
    try {
        return !picture.render(view, visible).image.isNull();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

int loadAndRender(const uint8_t *data, size_t size, picture::FormatFamily family, QSize field)
{
    const QByteArrayView head(data, qsizetype(std::min<size_t>(size, picture::FormatHeadSize)));
    if (picture::formatFamily(head) != family)
        return -1;

    static InputFile file;
    static const bool capturing = [] {
        startGuiApplication();
        captureMessages();
        return true;
    }();
    (void)capturing;
    noteReader(QByteArrayView(data, qsizetype(size)));

    Result<picture::Picture> loaded = ErrorNumber::OutOfMemory;
    try {
        loaded = picture::load(file.write(data, size));
    } catch (const std::bad_alloc &) {
        loaded = ErrorNumber::OutOfMemory; // as the window's error mode records it
    }
    note(Feature::LoadError, loaded.ok() ? 0 : uint64_t(loaded.error()));
    if (!loaded.ok())
        return 0;
    const picture::Picture &shown = loaded.value();

    const QSize natural = shown.naturalSize();
    const QSize fitted = natural.scaled(field, Qt::KeepAspectRatio).expandedTo({1, 1});
    const bool fitDraws = draws(shown, fitted, QRect(QPoint(0, 0), fitted));
    const QSize zoomed = natural * 4;
    const bool zoomDraws =
            draws(shown, zoomed, QRect(QPoint(0, 0), field) & QRect(QPoint(0, 0), zoomed));
    note(Feature::Natural, sizeClass(natural));
    note(Feature::Rendered, (fitDraws ? 1 : 0) | (zoomDraws ? 2 : 0));
    return 0;
}

} // namespace fuzzing
