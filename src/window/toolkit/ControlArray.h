#pragma once

// Control arrays: controls of one kind reached by an index, served by one handler.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace toolkit {

// Controls of one kind reached by a 16-bit Index; one handler serves them all and is told
// which element raised the event.
template<typename ControlKind>
class ControlArray
{
public:
    template<typename... Arguments>
    ControlKind &Load(int16_t index, Arguments &&...arguments)
    {
        auto element = std::make_unique<ControlKind>(std::forward<Arguments>(arguments)...);
        auto &slot = m_elements[index];
        slot = std::move(element);
        if (m_click)
            bind(index, *slot);
        return *slot;
    }

    ControlKind &operator()(int16_t index) const { return *m_elements.at(index); }

    void onClick(std::function<void(int16_t Index)> handler)
    {
        m_click = std::move(handler);
        for (auto &[index, element] : m_elements)
            bind(index, *element);
    }

private:
    void bind(int16_t index, ControlKind &element)
    {
        element.onClick([this, index] { m_click(index); });
    }

    std::map<int16_t, std::unique_ptr<ControlKind>> m_elements;
    std::function<void(int16_t)> m_click;
};

} // namespace toolkit
