// The cache lines a block touches, gathered once. A block that starts after a
// pause (a host's audio thread sleeps between blocks, and others run on its
// core meanwhile) asks for them all at its start, so that their misses come
// together instead of one after another. Only a hint: it changes no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavorin
{
    class HotLines
    {
    public:
        static constexpr std::size_t lineBytes = 64;

        // Every line that the bytes lie on.
        void add (const void* data, std::size_t bytes);

        template <typename T>
        void addObject (const T& object) { add (&object, sizeof (T)); }

        void clear() noexcept { lines.clear(); }
        std::size_t size() const noexcept { return lines.size(); }

        // Returns at once; the lines arrive meanwhile.
        void prefetch() const noexcept
        {
            for (const auto* line : lines)
                __builtin_prefetch (line, 0, 3);
        }

        // The lines of a range that is read and written, asked for at once.
        static void prefetchRange (const void* data, std::size_t bytes) noexcept
        {
            if (bytes == 0)
                return;

            const auto first = reinterpret_cast<std::uintptr_t> (data) & ~(std::uintptr_t) (lineBytes - 1);
            const auto end = reinterpret_cast<std::uintptr_t> (data) + bytes;

            for (auto line = first; line < end; line += lineBytes)
                prefetchForWrite (reinterpret_cast<const void*> (line));
        }

        // The line taken for writing: a line that another core wrote last
        // comes over once, not shared first and taken over later.
        static void prefetchForWrite (const void* address) noexcept
        {
           #if defined (__x86_64__)
            // Without the instruction set named, the compiler drops a write
            // prefetch; x86-64 processors without it treat it as a no-op.
            asm volatile ("prefetchw %0" : : "m" (*static_cast<const char*> (address)));
           #else
            __builtin_prefetch (address, 1, 3);
           #endif
        }

    private:
        std::vector<const void*> lines;
    };
}
