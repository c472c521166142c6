#include "window/toolkit/OptionButton.h"

#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace toolkit {

namespace {

// Tab stops at the chosen button of a group, and the arrow keys move within it. Qt would stop
// at the one that had the focus last, which is not the chosen one once the program has
// chosen another.
void tabStopAtChosen(QWidget *container)
{
    const auto buttons = container->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    const bool anyChosen = std::any_of(buttons.begin(), buttons.end(),
                                       [](const QRadioButton *b) { return b->isChecked(); });
    for (QRadioButton *button : buttons) {
        const bool stop = button->isChecked() || !anyChosen;
        button->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

} // namespace

OptionButton::OptionButton(Container &container, Bounds bounds, const std::string &caption,
                           bool value)
    : Control(container, new QRadioButton(QString::fromStdString(caption)), bounds)
    , m_button(static_cast<QRadioButton *>(widget()))
{
    m_button->setChecked(value);
    tabStopAtChosen(container.inner());
    // A program's own change is made with this button's signals blocked, so what arrives here
    // is the user's. The buttons cleared along with it report false, which raises nothing.
    QObject::connect(m_button, &QRadioButton::toggled, m_button, [this](bool checked) {
        tabStopAtChosen(m_button->parentWidget());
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
    tabStopAtChosen(m_button->parentWidget());
    if (value && m_click)
        m_click();
}

} // namespace toolkit
