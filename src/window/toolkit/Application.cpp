#include "window/toolkit/Application.h"

#include "work/Threads.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace toolkit {

namespace {

// While Qt sets up its platform, its complaints are held back: a platform that cannot be set
// up ends in Qt's fatal message and an abort, which become the program's one line and exit code
// 1. What Qt says on the way to a working platform is passed on once it works.
class PlatformStart
{
public:
    explicit PlatformStart(const char *noPlatform)
    {
        s_noPlatform = noPlatform;
        s_previous = qInstallMessageHandler(&PlatformStart::hold);
    }
    PlatformStart(const PlatformStart &) = delete;
    PlatformStart &operator=(const PlatformStart &) = delete;
    PlatformStart(PlatformStart &&) = delete;
    PlatformStart &operator=(PlatformStart &&) = delete;
    ~PlatformStart()
    {
        qInstallMessageHandler(s_previous);
        for (const QString &message : std::as_const(s_held))
            std::fprintf(stderr, "%s\n", qPrintable(message));
        s_held.clear();
    }

private:
    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtFatalMsg) {
            std::fputs(s_noPlatform, stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        s_held.append(qFormatLogMessage(type, context, message));
    }

    static inline const char *s_noPlatform = "";
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_held;
};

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

} // namespace

QtMessageHandler quietLibraryMessages()
{
    qtsOwnHandler = qInstallMessageHandler(&passOnIfAsked);
    return qtsOwnHandler;
}

namespace {

// Qt keeps the argument count and vector it is given for the application's lifetime.
int argumentCount = 1;
char *arguments[2] = {nullptr, nullptr};

// The icon takes a look through the icon theme and eight pictures read, milliseconds that the
// first sight of the window need not wait for: it is given once the first window has been
// painted on its way onto the screen, and the window manager takes it up from there.
class IconOnceShown : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            qApp->removeEventFilter(this);
            // Queued: the window paints while the expose is handled.
            QMetaObject::invokeMethod(this, &IconOnceShown::give, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void give()
    {
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            icon.addFile(QString(":/icons/%1/io.github.zinoskop.Zinoskop.png").arg(size));
        QApplication::setWindowIcon(QIcon::fromTheme("io.github.zinoskop.Zinoskop", icon));
        deleteLater();
    }
};

} // namespace

Application::Application(const char *name, const char *noPlatform)
{
    // The program takes no command line: Qt gets the program's name alone, so that it parses
    // none of its own options (-platform, -style...) from what a user typed.
    arguments[0] = const_cast<char *>(name);
    work::prepareThreads();
    {
        const PlatformStart start(noPlatform);
        m_app = std::make_unique<QApplication>(argumentCount, arguments);
    }
    quietLibraryMessages();
    // Ties the window to its desktop entry, and gives it the icon that entry names.
    QGuiApplication::setDesktopFileName("io.github.zinoskop.Zinoskop");
    m_app->installEventFilter(new IconOnceShown);
}

Application::~Application() = default;

int Application::exec()
{
    return QApplication::exec();
}

} // namespace toolkit
