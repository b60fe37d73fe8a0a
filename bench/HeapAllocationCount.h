#pragma once

// Replaces the global operator new and delete of the benchmark executable
// that includes this header, so that it can count heap allocations. Include
// it from exactly one source file of an executable.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<std::int64_t> heapAllocations { 0 };

// Heap allocations made so far by every thread.
inline std::int64_t heapAllocationCount()
{
    return heapAllocations.load(std::memory_order_relaxed);
}

} // namespace bench

void* operator new(std::size_t size)
{
    bench::heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// GCC takes the replaced operator new for the standard one and flags free().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

void operator delete(void* memory, std::size_t) noexcept
{
    ::operator delete(memory);
}
