// One stored version of a preset's edited parameter values.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace Parameters
{
    struct ModifiedSnapshot
    {
        juce::String id;
        juce::String name;
        std::vector<std::pair<juce::String, int>> values; // parameter id and value, in recorded order
    };
}
