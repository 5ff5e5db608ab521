// How a synth model takes parameter edits over MIDI, from the id of its
// built-in device profile; the Parameters page words its empty state by it.
#pragma once

#include <juce_core/juce_core.h>

namespace Parameters
{
    enum class EditMethod
    {
        NoProfile = 0,  // no built-in profile is known for the synth
        CcNrpn = 1,
        SysEx = 2,
        WholePatch = 3  // only whole patches go over MIDI
    };

    EditMethod editMethodFor (const juce::String& profileId);
}
