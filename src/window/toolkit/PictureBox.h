#pragma once

// The picture box control.

#include "window/toolkit/Control.h"

class QFrame;

namespace toolkit {

// A bordered field that holds controls and cuts off what reaches past its inner area.
class PictureBox : public Control, public Container
{
public:
    PictureBox(Container &container, Bounds bounds);

    Form &form() override { return Control::form(); }
    QWidget *inner() const override { return m_inner; }

    // Negative or unrepresentable sizes fail with InvalidPropertyValue.
    void setWidth(float width);
    void setHeight(float height);
    float Width() const;
    float Height() const;

private:
    void layoutInner();

    QFrame *m_frame;
    QWidget *m_inner;
};

} // namespace toolkit
