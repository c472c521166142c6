#pragma once

// The check box control.

#include "window/toolkit/Control.h"

#include <functional>
#include <string>

class QCheckBox;

namespace toolkit {

class CheckBox : public Control
{
public:
    // `value`: 0 clear, 1 ticked.
    CheckBox(Container &container, Bounds bounds, const std::string &caption, int value);

    int Value() const; // 0 clear, 1 ticked, 2 greyed
    std::string Caption() const;

    // Raised by the user's click, with the new value already in place.
    void onClick(std::function<void()> handler) { m_click = std::move(handler); }

private:
    QCheckBox *m_box;
    std::function<void()> m_click;
};

} // namespace toolkit
