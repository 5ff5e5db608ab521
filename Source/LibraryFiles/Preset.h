// One program slot of a synth: number, name, bank, marks and notes.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct Preset
{
    juce::String id;
    int nr = 0; // 0-based program number; shown as nr + the synth's nrBase
    juce::String name;
    juce::String bankId;
    juce::String synthId;
    std::vector<juce::String> categoryIds;
    std::vector<juce::String> favoriteListIds;
    bool starred = false;  // liked; never together with disliked
    bool disliked = false;
    juce::String notes;
};
