#pragma once

// The toolkit's side of the program's start and run.

#include <QtGlobal>

#include <memory>

class QApplication;

namespace toolkit {

// The toolkit's side of the program's start and run: Qt's application, which must exist before
// any control.
class Application
{
public:
    // Starts Qt for the program named `name`, with no options of its own. Where no platform can
    // be set up, `noPlatform` is printed and the program ends with exit code 1.
    Application(const char *name, const char *noPlatform);
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;
    Application(Application &&) = delete;
    Application &operator=(Application &&) = delete;
    ~Application();

    // Handles events until the last window is closed; the program's exit code.
    int exec();

private:
    std::unique_ptr<QApplication> m_app;
};

// From now on, what Qt and the libraries behind it say is printed only with
// QT_LOGGING_RULES="zinoskop.libraries.debug=true" (fatal messages always); the program does so
// once its platform works. Gives the handler it replaced.
QtMessageHandler quietLibraryMessages();

} // namespace toolkit
