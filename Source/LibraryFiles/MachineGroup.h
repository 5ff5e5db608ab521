// A machine group of sections; kept with the list, not interpreted.
#pragma once

#include <juce_core/juce_core.h>

namespace Parameters
{
    struct MachineGroup
    {
        juce::String prefix;
        juce::String label;
        bool isExclusive = true;
    };
}
