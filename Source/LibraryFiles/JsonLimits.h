// The check every JSON text passes before the framework's parser sees it. The
// parser recurses once per nesting level and sums number literals in a 64-bit
// integer (and the exponent in an int) without a bound, so a crafted file can
// overflow the stack or hit undefined behaviour: documents nested deeper than
// any real one, number literals beyond 64 bits and a sign without digits are
// refused as damaged input before parsing.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::JsonLimits
{
    // No file the system writes comes near this; the deepest is about ten.
    constexpr int maxDepth = 64;

    // Ok, or one sentence naming what was refused and on which line.
    juce::Result check (const juce::String& text);

    // check, then the framework's parser (an object or an array at the top).
    juce::Result parse (const juce::String& text, juce::var& result);

    // The parsed document; void when the check or the parser fails.
    juce::var parse (const juce::String& text);

    // One JSON value of any kind (a number, a text, ...); void when refused or unparsable.
    juce::var parseValue (const juce::String& text);

    // True when the value holds no arrays or objects nested deeper than maxLevels;
    // looks no deeper than that, so it cannot run out of stack itself.
    bool isWithinDepth (const juce::var& value, int maxLevels = maxDepth);
}
