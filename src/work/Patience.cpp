#include "work/Patience.h"

#include <QCursor>
#include <QGuiApplication>

namespace work {

BusyCursor::BusyCursor()
{
    m_patience.setSingleShot(true);
    m_patience.setInterval(busyPatience);
    // Qt flushes a cursor change to the display at once, also from inside a wait.
    QObject::connect(&m_patience, &QTimer::timeout, [this] {
        m_shown = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });
}

BusyCursor::~BusyCursor()
{
    stop();
}

void BusyCursor::start()
{
    if (!m_shown && !m_patience.isActive())
        m_patience.start();
}

void BusyCursor::stop()
{
    m_patience.stop();
    if (!m_shown)
        return;
    m_shown = false;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace work
