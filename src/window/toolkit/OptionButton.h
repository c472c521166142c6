#pragma once

// The option button control.

#include "window/toolkit/Control.h"

#include <functional>
#include <string>

class QRadioButton;

namespace toolkit {

// Option buttons in one container exclude each other.
class OptionButton : public Control
{
public:
    OptionButton(Container &container, Bounds bounds, const std::string &caption, bool value);

    bool Value() const;
    // True silently clears the other buttons of the container. Becoming true raises Click
    // before this returns; setting the value the button already has raises nothing.
    void setValue(bool value);

    // Raised when the button becomes chosen, by the user or by setValue.
    void onClick(std::function<void()> handler) { m_click = std::move(handler); }

private:
    QRadioButton *m_button;
    std::function<void()> m_click;
};

} // namespace toolkit
