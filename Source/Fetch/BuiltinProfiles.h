// The device profiles built into the plug-in: listed by name, found by id,
// suggested from a synth's maker and model, and asked whether a model recalls
// stored sounds by program change.
#pragma once

#include "Fetch/DeviceProfile.h"

#include <vector>

namespace Fetch::BuiltinProfiles
{
    // One row of the built-in table: a profile's JSON text and the "|"-separated
    // name patterns that recognise its model ("!" excludes, "=" is exact).
    struct Entry
    {
        juce::String json;
        juce::String patterns;
    };

    // The rows in table order, as embedded; suggestions take the first match.
    const std::vector<Entry>& entries();

    // Every built-in profile, parsed once, sorted by display name.
    const std::vector<DeviceProfile>& all();

    // The profile whose id equals this one exactly, or null.
    const DeviceProfile* find (const juce::String& id);

    // The id of the profile whose patterns match the synth, or empty.
    juce::String suggestFor (const juce::String& model, const juce::String& manufacturer);

    // The stored profile when an id is stored (never replaced by a suggestion),
    // otherwise the suggested one; null when there is none.
    const DeviceProfile* forSynth (const juce::String& profileId, const juce::String& model,
                                   const juce::String& manufacturer);

    // Whether a program change recalls a stored sound; true without a profile.
    bool recallsByProgramChange (const juce::String& profileId, const juce::String& model,
                                 const juce::String& manufacturer);
}
