#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Many short names in one buffer: a folder of a million files costs its names' bytes and four
// bytes each, not a string object per name.
class NameList
{
public:
    // Fails with OutOfMemory when the names together outgrow what the list can address.
    void push(std::string_view name);
    void reserve(std::size_t names, std::size_t bytes);

    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
    }
    // All names' bytes together; two lists with equal bytes and sizes hold the same names.
    const std::string &bytes() const { return m_bytes; }

    // The same names in the order `order` gives by index.
    NameList reordered(const std::vector<std::uint32_t> &order) const;

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;
};

} // namespace toolkit
