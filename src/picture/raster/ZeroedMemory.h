#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace picture::raster {

// Memory that comes zeroed from calloc and is not written when its elements are made: a large
// block comes straight from the system's zeroed pages, each page mapped in only when first
// written. A render's output (4.6 MB at a full-HD fit) then costs its page faults on the threads
// that fill it, while they decode, rather than 2 to 7 ms on the render's thread before it starts.
template<typename T>
struct ZeroedAllocator
{
    using value_type = T;

    ZeroedAllocator() = default;
    template<typename U>
    explicit ZeroedAllocator(const ZeroedAllocator<U> &) noexcept
    { }

    T *allocate(std::size_t count)
    {
        void *memory = std::calloc(count, sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t) noexcept { std::free(memory); }

    // A value-initialised element is the zero calloc gave already.
    template<typename U>
    void construct(U *) noexcept
    { }
    template<typename U, typename... Arguments>
    void construct(U *at, Arguments &&...arguments)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Arguments>(arguments)...);
    }

    friend bool operator==(const ZeroedAllocator &, const ZeroedAllocator &) { return true; }
};

// Premultiplied ARGB32 pixels, transparent until written.
using ZeroedPixels = std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>>;

} // namespace picture::raster
