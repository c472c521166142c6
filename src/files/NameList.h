#pragma once

// Many names in one buffer, and row numbers into it.

#include "files/PageAllocator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Row numbers into a NameList: a big folder's take megabytes.
using RowNumbers = std::vector<std::uint32_t, PageAllocator<std::uint32_t>>;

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
        return {m_bytes.data() + begin, m_ends[index] - begin};
    }
    // All names' bytes together; two lists with equal bytes and sizes hold the same names.
    std::string_view bytes() const { return {m_bytes.data(), m_bytes.size()}; }

    // The same names in the order `order` gives by index.
    NameList reordered(const RowNumbers &order) const;

private:
    std::basic_string<char, std::char_traits<char>, PageAllocator<char>> m_bytes;
    RowNumbers m_ends;
};

} // namespace files
