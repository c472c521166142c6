#pragma once

// The list box control.

#include "window/toolkit/Control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {

class ListView;

// A list of texts in the order they were added. Its rows fill it in whole rows, so a list one
// row high shows exactly one entry; scrolling shows others without choosing them.
class ListBox : public Control
{
public:
    ListBox(Container &container, Bounds bounds);

    void AddItem(const std::string &text);

    // -1 for none.
    int16_t ListIndex() const;
    // Raises Click before it returns when the index changes; an index outside -1 to the last
    // entry's fails with InvalidPropertyValue.
    void setListIndex(int16_t index);

    // Raised when the chosen entry changes, by the user or by setListIndex.
    void onClick(std::function<void()> handler) { m_click = std::move(handler); }

private:
    ListView *m_list;
    std::function<void()> m_click;
};

} // namespace toolkit
