#pragma once

// The frame control.

#include "window/toolkit/Control.h"

#include <string>

namespace toolkit {

// A captioned frame that holds controls; option buttons in one frame exclude each other.
class Frame : public Control, public Container
{
public:
    Frame(Container &container, Bounds bounds, const std::string &caption);

    Form &form() override { return Control::form(); }
    QWidget *inner() const override { return widget(); }
};

} // namespace toolkit
