// New identifiers for library records: random version-4 UUIDs as 32 lower-case
// hexadecimal digits without dashes.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::Identifiers
{
    // juce::Uuid sets the version-4 bits; toString() is the undashed lower-case form.
    inline juce::String newId() { return juce::Uuid().toString(); }
}
