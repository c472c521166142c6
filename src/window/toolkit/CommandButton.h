/*
 * A push button that keeps one click handler; a later call of onClick replaces the one set before.
 */
#pragma once

// The command button control.

#include "window/toolkit/Control.h"

#include <functional>
#include <string>

namespace toolkit {

class CommandButton : public Control
{
public:
    CommandButton(Container &container, Bounds bounds, const std::string &caption);

    void onClick(std::function<void()> handler) { m_click = std::move(handler); }

private:
    std::function<void()> m_click;
};

} // namespace toolkit
