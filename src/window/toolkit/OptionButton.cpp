#include "window/toolkit/OptionButton.h"

#include <QRadioButton>
#include <QSignalBlocker>

namespace toolkit {

OptionButton::OptionButton(Container &container, Bounds bounds, const std::string &caption,
                           bool value)
    : Control(container, new QRadioButton(QString::fromStdString(caption)), bounds)
    , m_button(static_cast<QRadioButton *>(widget()))
{
    m_button->setChecked(value);
    // A program's own change is made with this button's signals blocked, so what arrives here
    // is the user's. The buttons cleared along with it report false, which raises nothing.
    QObject::connect(m_button, &QRadioButton::toggled, m_button, [this](bool checked) {
        if (checked)
            raiseUserEvent(m_click);
    });
}

bool OptionButton::Value() const
{
    return m_button->isChecked();
}

void OptionButton::setValue(bool value)
{
    if (value == Value())
        return;
    {
        const QSignalBlocker blocker(m_button);
        // Qt will not clear the chosen button of an exclusive group on its own.
        m_button->setAutoExclusive(value);
        m_button->setChecked(value);
        m_button->setAutoExclusive(true);
    }
    if (value && m_click)
        m_click();
}

} // namespace toolkit
