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
    };
}
