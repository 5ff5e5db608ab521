// One of the 32 fixed host parameters "slot-1" .. "slot-32". What it shows
// (name, range, steps, texts) follows the parameter the slot mapper puts in
// its slot; an empty slot is a continuous 0..1 parameter named after its number.
#pragma once

#include "SlotMapper.h"

#include <atomic>
#include <memory>

namespace Parameters
{
    class SlotParameter : public juce::RangedAudioParameter
    {
    public:
        // The value lives in valueCell when given (the processor keeps the
        // slots' values side by side, so a block's controllers touch few
        // cache lines), else in a cell of its own.
        SlotParameter (int slotIndex, const SlotMapper& mapper, std::shared_ptr<std::atomic<float>> valueCell = {});

        static juce::String idForSlot (int slotIndex)    { return "slot-" + juce::String (slotIndex + 1); }
        static juce::String nameForSlot (int slotIndex)  { return "Slot " + juce::String (slotIndex + 1); }

        // Re-reads the slot: its range and its value (the parameter's default,
        // or 0 for an empty slot). Tells no listener.
        void refreshFromMapper();

        // The value in the parameter's own units, not snapped to whole numbers.
        float getRealValue() const noexcept { return realValue->load (std::memory_order_relaxed); }
        std::atomic<float>& realValueCell() const noexcept { return *realValue; }

        // Sets the value in the parameter's own units and tells the listeners
        // (the host among them) the normalised value given for it: the MIDI
        // input's way, which knows both and needs no look at the tree.
        void setRealValueNotifyingHost (float real, float normalised)
        {
            realValue->store (real, std::memory_order_relaxed);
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
        const std::shared_ptr<std::atomic<float>> realValue;
    };
}
