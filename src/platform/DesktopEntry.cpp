#include "platform/DesktopEntry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

namespace platform {

namespace {

constexpr const char *entryName = "io.github.zinoskop.Zinoskop";

// The icon takes a look through the icon theme and eight pictures read, milliseconds that the
// first sight of the window need not wait for: it is given once the first window has been
// painted on its way onto the screen, and the window manager takes it up from there.
class IconOnceShown : public QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { // the window paints while the expose is handled
            QIcon icon;
            for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
                icon.addFile(QString(":/icons/%1/%2.png").arg(size).arg(entryName));
            QGuiApplication::setWindowIcon(QIcon::fromTheme(entryName, icon));
            deleteLater();
        });
        return false;
    }
};

} // namespace

void joinDesktopEntry()
{
    QGuiApplication::setDesktopFileName(entryName);
    qApp->installEventFilter(new IconOnceShown);
}

} // namespace platform
