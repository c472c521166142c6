#include "window/toolkit/internal/FocusMark.h"

#include <QApplication>
#include <QPainter>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace toolkit {

namespace {

constexpr int markWidth = 2;

// A solid ring `width` pixels wide along the inside of `rect`.
void drawRing(QPainter &painter, const QRect &rect, const QColor &colour, int width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect &part : QRegion(rect) - rect.adjusted(width, width, -width, -width))
        painter.fillRect(part, colour);
    painter.restore();
}

QColor markColour(const QPalette &palette)
{
    return palette.color(QPalette::Highlight).darker(150);
}

// The style underneath draws its focus cues only with this flag, which Qt sets after a Tab key
// alone: set it wherever a control has the focus, for the time of one drawing.
[[nodiscard]] auto keyboardFocus(const QStyleOption *option)
{
    auto *changed = const_cast<QStyleOption *>(option); // NOLINT: restored on leaving
    const QStyle::State saved = option ? option->state : QStyle::State_None;
    if (changed && (saved & QStyle::State_HasFocus))
        changed->state |= QStyle::State_KeyboardFocusChange;
    return qScopeGuard([changed, saved] {
        if (changed)
            changed->state = saved;
    });
}

} // namespace

FocusMarkStyle::FocusMarkStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{ }

void FocusMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                   QPainter *painter, const QWidget *widget) const
{
    if (element == PE_FrameFocusRect) {
        // Around a caption, a pixel out and a pixel in; along the edge of a list's current row,
        // which is all a list lets it draw on. Dark outside, and inside light where the row is
        // highlighted, so that it shows on either.
        const auto *focus = qstyleoption_cast<const QStyleOptionFocusRect *>(option);
        const bool onHighlight = (option->state & State_Selected)
                || (focus && focus->backgroundColor == option->palette.color(QPalette::Highlight));
        const QRect outer =
                (option->state & State_Item) ? option->rect : option->rect.adjusted(-1, -1, 1, 1);
        drawRing(*painter, outer, markColour(option->palette), 1);
        drawRing(*painter, outer.adjusted(1, 1, -1, -1),
                 onHighlight ? option->palette.color(QPalette::HighlightedText)
                             : markColour(option->palette),
                 1);
        return;
    }
    const auto focus = keyboardFocus(option);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    {
        const auto focus = keyboardFocus(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    if (!(option->state & State_HasFocus) || !widget || widget->focusPolicy() == Qt::NoFocus)
        return;
    if (element == CE_ShapedFrame) {
        // A framed control, such as a list or the picture field, shows it on its frame; a
        // list's rows cover all of it but the outer line.
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        const int width = std::max(markWidth, frame ? frame->lineWidth : 0);
        drawRing(*painter, option->rect, markColour(option->palette), width);
    } else if (element == CE_PushButton) {
        // The style underneath only tints a button's outline.
        drawRing(*painter, subElementRect(SE_PushButtonFocusRect, option, widget),
                 markColour(option->palette), markWidth);
    }
}

void FocusMarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                        QPainter *painter, const QWidget *widget) const
{
    {
        const auto focus = keyboardFocus(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    // The style underneath only tints a drop-down's outline.
    if (control == CC_ComboBox && (option->state & State_HasFocus))
        drawRing(*painter,
                 subControlRect(CC_ComboBox, option, SC_ComboBoxEditField, widget)
                         .adjusted(-1, 1, 1, -1),
                 markColour(option->palette), markWidth);
}

} // namespace toolkit
