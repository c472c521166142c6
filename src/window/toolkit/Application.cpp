#include "window/toolkit/Application.h"

#include "work/Threads.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace toolkit {

namespace {

// While Qt sets up its platform, its complaints are held back: a platform that cannot be set
// up ends in Qt's fatal message and an abort, which become the program's one line and exit code
// 1. What Qt says on the way to a working platform is passed on once it works.
const char *noPlatformLine = "";
QStringList heldBack;

void holdBack(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fputs(noPlatformLine, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldBack.append(qFormatLogMessage(type, context, message));
}

// What Qt and the libraries behind it (libpng, the font engine) say about a file is no concern of
// a person's: the program handles each file itself, and one it cannot show says "Keine
// Bilddatei". With QT_LOGGING_RULES="zinoskop.libraries.debug=true" they are printed as Qt
// would.
Q_LOGGING_CATEGORY(libraryMessages, "zinoskop.libraries", QtInfoMsg)

QtMessageHandler qtsOwnHandler = nullptr;

void passOnIfAsked(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg && !libraryMessages().isDebugEnabled())
        return;
    if (qtsOwnHandler) {
        qtsOwnHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Qt keeps the argument count and vector it is given for the application's lifetime.
int argumentCount = 1;
char *arguments[2] = {nullptr, nullptr};

} // namespace

QtMessageHandler quietLibraryMessages()
{
    qtsOwnHandler = qInstallMessageHandler(&passOnIfAsked);
    return qtsOwnHandler;
}

Application::Application(const char *name, const char *noPlatform)
{
    // The program takes no command line: Qt gets the program's name alone, so that it parses
    // none of its own options (-platform, -style...) from what a user typed.
    arguments[0] = const_cast<char *>(name);
    work::prepareThreads();
    noPlatformLine = noPlatform;
    const QtMessageHandler previous = qInstallMessageHandler(&holdBack);
    {
        const auto passOnHeld = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            for (const QString &message : std::as_const(heldBack))
                std::fprintf(stderr, "%s\n", qPrintable(message));
            heldBack.clear();
        });
        m_app = std::make_unique<QApplication>(argumentCount, arguments);
    }
    quietLibraryMessages();
}

Application::~Application() = default;

int Application::exec()
{
    return QApplication::exec();
}

} // namespace toolkit
