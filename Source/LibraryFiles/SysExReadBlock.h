// One block of a synth's parameter memory that it can be asked to return.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Parameters
{
    struct SysExReadBlock
    {
        std::vector<uint8_t> address; // 3 or 4 bytes
        int size = 0;                 // bytes, greater than 0

        static constexpr int bitsPerAddressByte = 7;

        // An RQ1 carries the size in as many seven-bit bytes as the address
        // has: a larger one would go out cut to its low bits.
        static bool canRequest (size_t addressBytes, int64_t blockSize)
        {
            return (addressBytes == 3 || addressBytes == 4) && blockSize > 0
                   && blockSize < ((int64_t) 1 << (bitsPerAddressByte * addressBytes));
        }

        bool canRequest() const { return canRequest (address.size(), size); }
    };
}
