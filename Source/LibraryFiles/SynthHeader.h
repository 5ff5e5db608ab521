// The entry of a synthesizer in "library.json".
#pragma once

#include <juce_core/juce_core.h>

struct SynthHeader
{
    juce::String id;
    juce::String name;         // empty when read from the legacy "synthIds" form
    juce::String manufacturer;
};
