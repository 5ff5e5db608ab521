// One value label of a parameter: a single value or a range of values.
#pragma once

#include <juce_core/juce_core.h>

namespace Parameters
{
    struct EnumEntry
    {
        int value = 0;
        juce::String label;
        bool isRange = false; // the label covers value to rangeMax
        int rangeMax = 0;
    };
}
