// Counts heap allocations made on the current thread while a scope lives, by
// replacing the global operator new of the benchmark executable.
#pragma once

#include <cstddef>

namespace Tavorin::Bench
{
    struct AllocationCount
    {
        std::size_t allocations = 0;
        std::size_t bytes = 0;
    };

    // Counting is per thread and nests.
    class CountAllocations
    {
    public:
        CountAllocations();
        ~CountAllocations();

        CountAllocations (const CountAllocations&) = delete;
        CountAllocations& operator= (const CountAllocations&) = delete;
    };

    // What this thread allocated inside CountAllocations scopes so far.
    AllocationCount allocationsOnThisThread();
}
