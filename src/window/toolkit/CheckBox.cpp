#include "window/toolkit/CheckBox.h"

#include <QCheckBox>

namespace toolkit {

namespace {

// Qt takes a click only on the box and its caption; a person aims at the control's whole area.
class WholeAreaBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

} // namespace

CheckBox::CheckBox(Container &container, Bounds bounds, const std::string &caption, int value)
    : Control(container, new WholeAreaBox(QString::fromStdString(caption)), bounds)
    , m_box(static_cast<QCheckBox *>(widget()))
{
    m_box->setChecked(value == 1);
    QObject::connect(m_box, &QCheckBox::clicked, m_box, [this] { raiseUserEvent(m_click); });
}

int CheckBox::Value() const
{
    const Qt::CheckState state = m_box->checkState();
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

std::string CheckBox::Caption() const
{
    return m_box->text().toStdString();
}

} // namespace toolkit
