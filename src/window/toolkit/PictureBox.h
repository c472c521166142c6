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
    QWidget *inner() const override;

    bool Visible() const;
    void setVisible(bool visible);
    // Negative or unrepresentable sizes fail with InvalidPropertyValue.
    void setWidth(float width);
    void setHeight(float height);
    float Width() const;
    float Height() const;

    // The inner area, border excluded.
    float ScaleWidth() const;
    float ScaleHeight() const;

private:
    void layoutInner();

    QFrame *m_frame;
    QWidget *m_inner;
};

} // namespace toolkit
