/*
 * Appends names to one shared buffer and records where each ends; a name's start is the end before
 * it.
 */
#include "files/NameList.h"

#include "error/Error.h"

#include <limits>

namespace files {

void NameList::push(std::string_view name)
{
    // Subtracting keeps the test itself from overflowing. It comes before the append, so a refused
    // name leaves the list unchanged.
    if (name.size() > std::numeric_limits<std::uint32_t>::max() - m_bytes.size())
        throw Error(ErrorNumber::OutOfMemory);
    m_bytes.append(name.data(), name.size());
    m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
}

void NameList::reserve(std::size_t names, std::size_t bytes)
{
    m_ends.reserve(names);
    m_bytes.reserve(bytes);
}

NameList NameList::reordered(const RowNumbers &order) const
{
    NameList result;
    result.reserve(order.size(), m_bytes.size());
    for (const std::uint32_t index : order)
        result.push((*this)[index]);
    return result;
}

} // namespace files
