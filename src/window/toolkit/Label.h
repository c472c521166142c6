/*
 * A text control over a QLabel: the widget itself holds the caption and colours, and the class
 * keeps only a pointer to it.
 */
#pragma once

// The label control.

#include "window/toolkit/Control.h"

#include <string>

class QLabel;

namespace toolkit {

class Label : public Control
{
public:
    Label(Container &container, Bounds bounds, const std::string &caption = {});

    void setCaption(const std::string &caption);
    std::string Caption() const;
    void setColors(Color background, Color text);

private:
    QLabel *m_label;
};

} // namespace toolkit
