#include "HotLines.h"

#include <algorithm>

namespace Tavorin
{
    void HotLines::add (const void* data, std::size_t bytes)
    {
        if (data == nullptr || bytes == 0)
            return;

        const auto first = reinterpret_cast<std::uintptr_t> (data) & ~(std::uintptr_t) (lineBytes - 1);
        const auto end = reinterpret_cast<std::uintptr_t> (data) + bytes;

        for (auto address = first; address < end; address += lineBytes)
        {
            const auto* line = reinterpret_cast<const void*> (address);

            // Objects side by side share lines: each is asked for once.
            if (std::find (lines.begin(), lines.end(), line) == lines.end())
                lines.push_back (line);
        }
    }
}
