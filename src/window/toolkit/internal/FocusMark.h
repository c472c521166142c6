#pragma once

// The style of the form's controls, with a focus mark that always shows.

#include <QProxyStyle>

namespace toolkit {

// The look of the form's controls: the toolkit's style, with a focus mark that shows plainly
// on whichever control has the focus, however it got there. The style underneath draws its own
// faint mark only after a Tab key, and none on a control focused when the window opens.
class FocusMarkStyle : public QProxyStyle
{
public:
    FocusMarkStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
};

} // namespace toolkit
