// A hidden parameter for a listed parameter that is not on the overview list:
// the window and the MIDI input set it like a slot, but the host never sees it.
// An integer parameter like the framework's, whose set does its own arithmetic:
// the framework's goes through two std::functions per value, which the audio
// thread pays for every incoming controller.
#pragma once

#include "LibraryFiles/ParamDef.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Parameters
{
    class ShadowParameter : public juce::RangedAudioParameter
    {
    public:
        using OnChange = std::function<void (const juce::String& paramId, int value)>;

        // The value lives in valueCell when given (the tree keeps the shadows'
        // values side by side, so a block's controllers touch few cache
        // lines), else in a cell of its own.
        ShadowParameter (const ParamDef& def, OnChange onChangeToUse, std::shared_ptr<std::atomic<int>> valueCell = {});

        const juce::String paramId;
        const OnChange onChange;

        // The value in whole units.
        int get() const noexcept { return value->load (std::memory_order_relaxed); }
        std::atomic<int>& valueCell() const noexcept { return *value; }
        juce::Range<int> getRange() const noexcept { return { (int) range.start, (int) range.end }; }

        // Sets a value already inside the range, as setValue would for its
        // normalised form: the MIDI input's way, which has the whole number.
        void setWhole (int newValue);
        // The same without the change route, for a caller that knows the
        // route has nothing to do.
        void setWholeQuietly (int newValue) noexcept { value->store (newValue, std::memory_order_relaxed); }

        float getValue() const override;
        void setValue (float newValue) override;
        float getDefaultValue() const override { return defaultValue; }
        int getNumSteps() const override;
        juce::String getText (float normalisedValue, int maximumStringLength) const override;
        float getValueForText (const juce::String& text) const override;
        const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    private:
        const ParamDef def;
        const juce::NormalisableRange<float> range;
        const std::shared_ptr<std::atomic<int>> value;
        const float defaultValue;
    };
}
