#include "window/toolkit/ListBox.h"

#include "error/Error.h"
#include "window/toolkit/internal/ListView.h"

namespace toolkit {

ListBox::ListBox(Container &container, Bounds bounds)
    : Control(container, new ListView, bounds), m_list(static_cast<ListView *>(widget()))
{
    m_list->setWholeRows(true);
    // The chosen entry stands out as much when the list lacks the focus: after scrolling, a
    // person must tell at a glance whether the entry in view is the chosen one.
    QPalette palette = m_list->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_list->setPalette(palette);
    m_list->onUserChoice([this] { raiseUserEvent(m_click); });
}

void ListBox::AddItem(const std::string &text)
{
    m_list->rows().append(text);
    m_list->refilled();
}

int16_t ListBox::ListIndex() const
{
    return static_cast<int16_t>(m_list->chosenRow());
}

void ListBox::setListIndex(int16_t index)
{
    if (index < -1 || index >= m_list->rows().rowCount())
        throw Error(ErrorNumber::InvalidPropertyValue);
    if (index == ListIndex())
        return;
    m_list->chooseRow(index);
    if (m_click)
        m_click();
}

} // namespace toolkit
