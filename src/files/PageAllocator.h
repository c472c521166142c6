#pragma once

// An allocator that takes large blocks straight from the system's pages.

#include <cstddef>
#include <new>
#include <sys/mman.h>

namespace files {

// Large blocks straight from the system's pages, given back the moment they are freed. A big
// folder's names are read on a worker thread, whose malloc arena would otherwise keep the
// freed megabytes at its top (glibc trims a thread's arena only past a threshold that grows
// with every large block freed).
template<typename T>
struct PageAllocator
{
    using value_type = T;
    static constexpr std::size_t mapped =
            std::size_t{256} * 1024; // bytes from which a block gets pages

    PageAllocator() = default;
    template<typename U>
    PageAllocator(const PageAllocator<U> &) noexcept
    { }

    T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mapped)
            return static_cast<T *>(::operator new(bytes));
        void *pages =
                mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(pages);
    }

    void deallocate(T *block, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mapped)
            ::operator delete(block);
        else
            munmap(block, bytes);
    }

    template<typename U>
    bool operator==(const PageAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace files
