#include "window/toolkit/PictureBox.h"

#include "window/toolkit/Form.h"
#include "window/toolkit/internal/Accessible.h"

#include <QFrame>

namespace toolkit {

PictureBox::PictureBox(Container &container, Bounds bounds)
    : Control(container, new QFrame, bounds)
    , m_frame(static_cast<QFrame *>(widget()))
    , m_inner(new QWidget(m_frame))
{
    m_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_frame->setLineWidth(2);
    m_frame->setFocusPolicy(Qt::StrongFocus);
    // Qt calls a bare frame a "frame", which screen readers take for a window.
    setAccessibleRole(*m_frame, QAccessible::Pane);
    layoutInner();
}

void PictureBox::setWidth(float width)
{
    m_frame->resize(form().checkedPixels(width), m_frame->height());
    layoutInner();
}

void PictureBox::setHeight(float height)
{
    m_frame->resize(m_frame->width(), form().checkedPixels(height));
    layoutInner();
}

float PictureBox::Width() const
{
    return Control::form().twips(m_frame->width());
}

float PictureBox::Height() const
{
    return Control::form().twips(m_frame->height());
}

void PictureBox::layoutInner()
{
    // Set at once, not through a layout: the inner size is read right after a resize.
    QRect area = m_frame->contentsRect();
    area.setSize(area.size().expandedTo(QSize(0, 0)));
    m_inner->setGeometry(area);
}

} // namespace toolkit
