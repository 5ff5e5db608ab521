// The result records of one read of patches, as far as the reports read them.
// They stand in for the fetcher's own records until its unit exists, with the
// fetcher's field names and types; once "Fetch/Fetcher.h" is there its records
// are used instead.
#pragma once

#if __has_include("Fetch/Fetcher.h")
 #include "Fetch/Fetcher.h"
#else

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Fetch
{
    namespace SlotStatus
    {
        enum : int { ok = 0, noReply = 1, badReply = 2, cancelled = 3, empty = 4 };
    }

    struct SlotResult
    {
        int bank = 0;
        int program = 0;
        int programBase = 0;
        int index = 0;
        int msb = 0;
        int lsb = 0;
        juce::String bankName;
        int status = SlotStatus::noReply;
        juce::String name;
        juce::String category;
        std::vector<std::vector<uint8_t>> messages;
    };

    struct FetchResult
    {
        juce::String model;
        std::vector<SlotResult> slots;
        bool stoppedEarly = false;
        juce::String error;
        juce::String traffic;
        juce::String message;
    };
}

#endif
