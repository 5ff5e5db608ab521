// The bytes in which the host keeps an instance's state: one UTF-8 JSON object
// of the plug-in state record and the processor's own parameter versions.
#pragma once

#include "ParametersState.h"
#include "PluginState.h"

#include <optional>

namespace PluginStateJson
{
    // The state as text (multi-line, raw UTF-8).
    juce::String toText (const PluginState& state, const Parameters::ParametersState& versions);

    struct Restored
    {
        PluginState state;
        std::optional<Parameters::ParametersState> versions;   // none: keep the instance's store
        juce::StringArray refused;                            // members ignored because unsafe
    };

    // Reads at most size bytes (up to the first zero byte) onto the instance's
    // current record. None when the bytes are not a JSON object: nothing may
    // change then. Ids that would name files must be plain names and the
    // folder a full path; others keep the current value and are listed.
    std::optional<Restored> read (const void* data, int size, const PluginState& current);

    // Limits a restored window and scale fall back from.
    constexpr int smallestWindowWidth = 600;
    constexpr int smallestWindowHeight = 400;
    constexpr double smallestUiScale = 0.5;
    constexpr double largestUiScale = 3.0;
}
