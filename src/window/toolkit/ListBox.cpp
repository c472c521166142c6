#include "window/toolkit/ListBox.h"

#include "window/toolkit/Error.h"
#include "window/toolkit/ListView.h"

namespace toolkit {

ListBox::ListBox(Container &container, Bounds bounds)
    : Control(container, new ListView, bounds), m_list(static_cast<ListView *>(widget()))
{
    m_list->setWholeRows(true);
    m_list->onUserChoice([this] { raiseUserEvent(m_click); });
}

void ListBox::AddItem(const std::string &text)
{
    m_list->rows().append(text);
    m_list->refilled();
}

int16_t ListBox::ListCount() const
{
    return static_cast<int16_t>(m_list->rows().rowCount());
}

int16_t ListBox::ListIndex() const
{
    return static_cast<int16_t>(m_list->chosenRow());
}

void ListBox::setListIndex(int16_t index)
{
    if (index < -1 || index >= ListCount())
        throw Error(InvalidPropertyValue);
    if (index == ListIndex())
        return;
    m_list->chooseRow(index);
    if (m_click)
        m_click();
}

} // namespace toolkit
