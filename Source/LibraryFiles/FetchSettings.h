// A synth's stored settings for reading patches from it.
#pragma once

#include <juce_core/juce_core.h>

struct FetchSettings
{
    juce::String profileId;  // empty = let the model and manufacturer suggest one
    juce::String inputPort;
    juce::String outputPort;
    int deviceId = -1;       // -1 = the profile's own
    bool keepPatchData = true;
    juce::String lastFetched; // local ISO 8601 time of the last applied read
    juce::String bankNumbers; // "manual", "alt", or anything else = detect

    // The pack file writes the settings only when one of the texts is set.
    bool hasAnyText() const
    {
        return profileId.isNotEmpty() || inputPort.isNotEmpty() || outputPort.isNotEmpty()
            || lastFetched.isNotEmpty() || bankNumbers.isNotEmpty();
    }
};
