// One of the 32 fixed host parameters "slot-1" .. "slot-32". What it shows
// (name, range, steps, texts) follows the parameter the slot mapper puts in
// its slot; an empty slot is a continuous 0..1 parameter named after its number.
#pragma once

#include "SlotMapper.h"

#include <atomic>

namespace Parameters
{
    class SlotParameter : public juce::RangedAudioParameter
    {
    public:
        SlotParameter (int slotIndex, const SlotMapper& mapper);

        static juce::String idForSlot (int slotIndex)    { return "slot-" + juce::String (slotIndex + 1); }
        static juce::String nameForSlot (int slotIndex)  { return "Slot " + juce::String (slotIndex + 1); }

        // Re-reads the slot: its range and its value (the parameter's default,
        // or 0 for an empty slot). Tells no listener.
        void refreshFromMapper();

        // The value in the parameter's own units, not snapped to whole numbers.
        float getRealValue() const noexcept { return realValue.load (std::memory_order_relaxed); }

        // Sets the value in the parameter's own units and tells the listeners
        // (the host among them) the normalised value given for it: the MIDI
        // input's way, which knows both and needs no look at the tree.
        void setRealValueNotifyingHost (float real, float normalised)
        {
            realValue.store (real, std::memory_order_relaxed);
            sendValueChangedMessageToListeners (normalised);
        }

        const int index;

        float getValue() const override;
        void setValue (float newValue) override;
        float getDefaultValue() const override;
        juce::String getName (int maximumStringLength) const override;
        juce::String getLabel() const override { return {}; }
        int getNumSteps() const override;
        bool isDiscrete() const override;
        juce::String getText (float normalisedValue, int maximumStringLength) const override;
        float getValueForText (const juce::String& text) const override;
        // The current tree's range: valid until the next reload.
        const juce::NormalisableRange<float>& getNormalisableRange() const override;

    private:
        const SlotMapper& slotMapper;
        std::atomic<float> realValue { 0.0f };
    };
}
