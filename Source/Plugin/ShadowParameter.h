// A hidden parameter for a listed parameter that is not on the overview list:
// the window and the MIDI input set it like a slot, but the host never sees it.
#pragma once

#include "LibraryFiles/ParamDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Parameters
{
    class ShadowParameter : public juce::AudioParameterInt
    {
    public:
        using OnChange = std::function<void (const juce::String& paramId, int value)>;

        ShadowParameter (const ParamDef& def, OnChange onChangeToUse);

        const juce::String paramId;
        const OnChange onChange;

    protected:
        void valueChanged (int newValue) override;
    };
}
