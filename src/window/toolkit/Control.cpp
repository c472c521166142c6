#include "window/toolkit/Control.h"

#include "window/toolkit/Form.h"

#include <QWidget>

namespace toolkit {

Control::Control(Container &container, QWidget *widget, Bounds bounds)
    : m_form(&container.form()), m_widget(widget)
{
    widget->setParent(container.inner());
    widget->setStyle(&m_form->controlStyle());
    m_form->place(*widget, bounds);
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

bool Control::raiseUserEvent(const std::function<void()> &handler) const
{
    return m_form->raiseUserEvent(handler, this);
}

} // namespace toolkit
