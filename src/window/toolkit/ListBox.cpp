#include "window/toolkit/ListBox.h"

#include "window/toolkit/Error.h"
#include "window/toolkit/ListRows.h"

#include <QListWidget>
#include <QSignalBlocker>

namespace toolkit {

ListBox::ListBox(Container &container, Bounds bounds)
    : Control(container, new QListWidget, bounds), m_list(static_cast<QListWidget *>(widget()))
{
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    onUserChoice(*m_list, [this] { raiseUserEvent(m_click); });
}

void ListBox::AddItem(const std::string &text)
{
    const QSignalBlocker blocker(m_list);
    m_list->addItem(QString::fromStdString(text));
}

int16_t ListBox::ListCount() const
{
    return static_cast<int16_t>(m_list->count());
}

int16_t ListBox::ListIndex() const
{
    return static_cast<int16_t>(chosenRow(*m_list));
}

void ListBox::setListIndex(int16_t index)
{
    if (index < -1 || index >= ListCount())
        throw Error(ErrorNumber::InvalidPropertyValue);
    if (index == ListIndex())
        return;
    chooseRow(*m_list, index);
    if (m_click)
        m_click();
}

} // namespace toolkit
