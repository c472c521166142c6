/*
 * Ties each control to its Qt widget and converts between the twips of the layout and Qt's pixels.
 * A control puts its widget into its container's inner widget, and hands user events to the form
 * to run.
 */
#include "window/toolkit/Control.h"

#include "window/toolkit/Form.h"
#include "window/toolkit/internal/Twips.h"

#include <QWidget>

namespace toolkit {

float Container::ScaleWidth() const
{
    return twipsFromPixels(inner()->width(), inner()->logicalDpiX());
}

float Container::ScaleHeight() const
{
    return twipsFromPixels(inner()->height(), inner()->logicalDpiX());
}

Control::Control(Container &container, QWidget *widget, Bounds bounds)
    : m_form(&container.form()), m_widget(widget)
{
    widget->setParent(container.inner());
    widget->setStyle(&m_form->controlStyle());
    const double dpi = m_form->dpi();
    auto pixels = [dpi](float twips) { return int(pixelsFromTwips(twips, dpi)); };
    // Fractions of a pixel are cut off by the int conversion. At 96 dpi a pixel is 15 twips, so a
    // width of 2055 becomes 137.
    widget->setGeometry(pixels(bounds.Left), pixels(bounds.Top), pixels(bounds.Width),
                        pixels(bounds.Height));
}

Control::~Control()
{
    delete m_widget.data(); // null when its container went first
}

QWidget *Control::widget() const
{
    return m_widget.data();
}

void Control::setAccessibleName(const std::string &name)
{
    m_widget->setAccessibleName(QString::fromStdString(name));
}

bool Control::Visible() const
{
    // Asks for the control's own state: isVisible() would be false as long as the window itself is
    // not shown.
    return !m_widget->isHidden();
}

void Control::setVisible(bool visible)
{
    m_widget->setVisible(visible);
}

bool Control::raiseUserEvent(const std::function<void()> &handler) const
{
    return m_form->raiseUserEvent(handler, this);
}

} // namespace toolkit
