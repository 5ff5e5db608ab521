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

    // A member read as an int the way the framework converts it, except that a
    // JSON number outside int's range (1e99, 2^32 + 800) reads as the fallback
    // instead of wrapping or overflowing.
    int integerOf (const juce::var& value, int fallback);

    // Limits a restored window and scale fall back from.
    constexpr int smallestWindowWidth = 600;
    constexpr int smallestWindowHeight = 400;
    constexpr double smallestUiScale = 0.5;
    constexpr double largestUiScale = 3.0;
}
