// Loose reading of parsed JSON, the way every library file is read: a missing key
// gives the reader's default, a key present with null gives empty text, 0 or
// false, numbers and texts convert into each other, and an array passes as an
// object without keys. (JUCE 7's var::isObject() is true for arrays; JUCE 8's is
// not, so the test is spelled out here.)
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Tavorin::LooseJson
{
    // An object, or an array read as an object without keys.
    bool isObjectLike (const juce::var& value);

    // A real object (not an array).
    bool isRealObject (const juce::var& value);

    // True when value is a real object holding the key (with any value, null included).
    bool has (const juce::var& object, const juce::Identifier& key);

    // The key's value; void when missing or when value has no keys.
    juce::var get (const juce::var& object, const juce::Identifier& key);

    juce::String text (const juce::var& object, const juce::Identifier& key, const juce::String& fallback = {});
    int integer (const juce::var& object, const juce::Identifier& key, int fallback = 0);

    // The framework's integer conversion of a value from outside (fractions cut
    // toward zero, a text's leading integer, true is 1), without its undefined
    // behaviour: a number beyond the int range is held at the nearest end of it,
    // NaN gives 0.
    int toInt (const juce::var& value);

    // The same in 64 bits (a size, a serial), held inside that range.
    juce::int64 toInt64 (const juce::var& value);
    bool boolean (const juce::var& object, const juce::Identifier& key, bool fallback = false);

    // Every element of an array as text, in order (empty texts and repeats kept);
    // anything else gives an empty list.
    std::vector<juce::String> strings (const juce::var& value);

    // An array of texts; an empty list gives [].
    juce::var stringArray (const std::vector<juce::String>& texts);

    // The elements of an array; empty for anything else.
    const juce::Array<juce::var>& elements (const juce::var& value);

    // A new empty object for building JSON with keys in insertion order.
    juce::var newObject();
}
