// A run of numbered sections shown as one group ("Tone 1" to "Tone 4").
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Parameters
{
    struct SectionGroup
    {
        juce::String label;
        juce::String instanceCaption; // the word naming one member, such as "Tone" or "Part"
        std::vector<juce::String> sections;
        std::vector<juce::String> instanceLabels; // one per section
    };
}
