#include "window/toolkit/Form.h"

#include "error/Error.h"
#include "files/Folder.h"
#include "window/toolkit/internal/Accessible.h"
#include "window/toolkit/internal/FocusMark.h"
#include "window/toolkit/internal/Twips.h"
#include "work/Delivery.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <new>

namespace toolkit {

class FormWidget : public QWidget
{
public:
    FormWidget(Form &form, QSize restored) : m_form(form), m_restored(restored)
    {
        resize(restored);
        m_message.setParent(this);
        m_message.setObjectName("zinoskop-message");
        m_message.setWordWrap(true);
        m_message.setAutoFillBackground(true);
        m_message.setStyleSheet("QLabel { background: #fff4c2; color: #202020; "
                                "border: 1px solid #b08a00; padding: 4px; }");
        m_message.hide();
        m_messageTimer.setSingleShot(true);
        m_messageTimer.setInterval(messageMilliseconds);
        QObject::connect(&m_messageTimer, &QTimer::timeout, &m_message, &QLabel::hide);
    }

    // Beside `near` when given, so that the person sees it where they look.
    void showMessage(const QString &text, const QWidget *near)
    {
        m_near = near;
        m_message.setText(text);
        layoutMessage();
        m_message.show();
        m_message.raise();
        m_messageTimer.start();
    }

    QString message() const { return m_messageTimer.isActive() ? m_message.text() : QString(); }

protected:
    void showEvent(QShowEvent *) override
    {
        // The border is fixed. Minimum = maximum size would say so, but then openbox offers no
        // maximise, and Qt 6.4 on Wayland dies of a protocol error on maximising. Instead, the
        // next size a drag could reach lies out of any screen's reach: X11 window managers
        // leave the size alone, and ignore the step when they maximise. Openbox 3.6 shows its
        // size box ("0 x 0") during such a drag, as it does for any step above a pixel; no hint
        // avoids it: a window it may not resize (a fixed size, or Motif's resize function
        // cleared) loses its maximise button and title-bar gesture too.
        if (QGuiApplication::platformName() == "xcb") {
            setBaseSize(m_restored);
            setSizeIncrement(unreachableStep, unreachableStep);
        }
        reportSize();
    }

    void resizeEvent(QResizeEvent *) override
    {
        layoutMessage();
        if (!restored() || size() == m_restored) {
            if (isVisible())
                reportSize();
            return;
        }
        // A size the user dragged goes back, and the form never hears of it. Wayland brings
        // the window's state with its size, so it goes back at once, before a frame shows at
        // that size. X11 brings a maximised size before the state that explains it: wait for
        // the state first.
        if (QGuiApplication::platformName() != "xcb") {
            resize(m_restored);
            return;
        }
        QTimer::singleShot(0, this, [this] {
            if (restored() && size() != m_restored)
                resize(m_restored);
            else if (isVisible())
                reportSize();
        });
    }

private:
    static constexpr int messageMilliseconds = 8000;
    static constexpr int unreachableStep = 30000;

    bool restored() const
    {
        return !(windowState()
                 & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    }

    void reportSize()
    {
        // The window's handler waits as well until the one that waits has gone on.
        if (work::waiting()) {
            work::deliver({this, [this] { reportSize(); }, true});
            return;
        }
        if (size() == m_reported)
            return;
        m_reported = size();
        m_form.resized();
    }

    void layoutMessage()
    {
        if (!m_near) {
            const int height = m_message.heightForWidth(width() - 16);
            m_message.setGeometry(8, this->height() - height - 8, width() - 16, height);
            return;
        }
        // Under the control it is about, as wide as a few of them, within the window; above
        // it where the window ends below.
        const QRect place(m_near->mapTo(this, QPoint(0, 0)), m_near->size());
        const int wide = std::min(width() - 16, std::max(2 * place.width(), 320));
        const int left = std::clamp(place.left(), 8, std::max(8, width() - 8 - wide));
        const int height = m_message.heightForWidth(wide);
        int top = place.bottom() + 3;
        if (top + height > this->height() - 8)
            top = std::max(8, place.top() - height - 2);
        m_message.setGeometry(left, top, wide, height);
    }

    Form &m_form;
    QSize m_restored;
    QSize m_reported;
    QPointer<const QWidget> m_near;
    QLabel m_message;
    QTimer m_messageTimer;
};

Form::Form(const std::string &caption, Extent restoredInnerSize)
    : m_startFolder(files::findStartFolder()), m_style(std::make_unique<FocusMarkStyle>())
{
    // Pixels per twip need the screen's logical dpi, which a widget only knows once it exists.
    auto *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    const QSize restored(int(pixelsFromTwips(restoredInnerSize.Width, dpi)),
                         int(pixelsFromTwips(restoredInnerSize.Height, dpi)));
    m_widget = std::make_unique<FormWidget>(*this, restored);
    // A plain top-level widget is no window to a screen reader, which then names no title.
    setAccessibleRole(*m_widget, QAccessible::Window);
    m_widget->setWindowTitle(QString::fromStdString(caption));
    // The places and sizes are made for a classic 8-point dialog font; Liberation Sans is a
    // metric twin of Arial, and Qt falls back to a near one where it is missing.
    QFont font("Liberation Sans", 8);
    font.setStyleHint(QFont::SansSerif);
    m_widget->setFont(font);
    m_widget->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
}

Form::~Form() = default;

QWidget *Form::widget() const
{
    return m_widget.get();
}

void Form::Show()
{
    if (!m_loaded) {
        m_loaded = true;
        raiseUserEvent(m_load);
    }
    m_widget->showMaximized();
    for (const Control *control : m_tabOrder) {
        if (control->widget()->focusPolicy() & Qt::TabFocus) {
            control->widget()->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void Form::Unload()
{
    m_widget->close();
}

void Form::setTabOrder(const std::vector<const Control *> &order)
{
    m_tabOrder = order;
    // Qt drops a link to or from a widget that takes no focus, which would leave the ones after
    // a frame or a label in their order of creation: link those that take it, in turn.
    QWidget *previous = nullptr;
    for (const Control *control : order) {
        QWidget *widget = control->widget();
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

bool Form::raiseUserEvent(const std::function<void()> &handler, const Control *source) noexcept
{
    if (!handler)
        return true;
    const QWidget *near = source ? source->widget() : nullptr;
    try {
        handler();
        return true;
    } catch (const Error &error) {
        m_widget->showMessage(QString::fromStdString(error.what()), near);
    } catch (const std::bad_alloc &) {
        m_widget->showMessage(QString::fromStdString(describe(ErrorNumber::OutOfMemory)), near);
    }
    return false;
}

std::string Form::message() const
{
    return m_widget->message().toStdString();
}

void Form::resized()
{
    raiseUserEvent(m_resize);
}

int Form::dpi() const
{
    return m_widget->logicalDpiX();
}

float Form::twips(int pixels) const
{
    return twipsFromPixels(pixels, dpi());
}

int Form::checkedPixels(float twips, double dpi)
{
    if (!std::isfinite(twips) || twips < 0)
        throw Error(ErrorNumber::InvalidPropertyValue);
    const double pixels = pixelsFromTwips(twips, dpi);
    if (pixels > QWIDGETSIZE_MAX)
        throw Error(ErrorNumber::InvalidPropertyValue);
    return static_cast<int>(pixels);
}

} // namespace toolkit
