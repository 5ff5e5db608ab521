// Local times as library files and the save journal write them: ISO 8601 with
// dividers, milliseconds and the UTC offset ("2026-03-01T14:05:09.042+01:00",
// "Z" for a zero offset), built without printf so the locale cannot change it.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::IsoTime
{
    // The time in the local zone, with that moment's own UTC offset.
    juce::String localText (juce::Time time);

    // localText of the current time.
    juce::String nowLocalText();

    // The offset part alone: "Z", or "+HH:MM" / "-HH:MM".
    juce::String offsetText (int offsetSeconds);
}
