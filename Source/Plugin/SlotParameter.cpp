#include "SlotParameter.h"

#include "ValueText.h"

#include <algorithm>
#include <cstdlib>

namespace Parameters
{
    namespace
    {
        juce::String cut (const juce::String& text, int maximumLength)
        {
            return maximumLength > 0 ? text.substring (0, maximumLength) : text;
        }

        // A parameter whose range has no width holds only its minimum, at 0.
        bool hasNoWidth (const ParamDef* def)
        {
            return def != nullptr && def->maxValue <= def->minValue;
        }

        float toNormalised (const ParamDef* def, const juce::NormalisableRange<float>& range, float real)
        {
            if (hasNoWidth (def))
                return 0.0f;

            return std::clamp (range.convertTo0to1 (std::clamp (real, range.start, range.end)), 0.0f, 1.0f);
        }

        float fromNormalised (const ParamDef* def, const juce::NormalisableRange<float>& range, float normalised)
        {
            if (hasNoWidth (def))
                return (float) def->minValue;

            return range.convertFrom0to1 (std::clamp (normalised, 0.0f, 1.0f));
        }

        bool isIntegerText (const juce::String& text)
        {
            return text.containsOnly ("0123456789-");
        }

        // As the C library reads it: "" and "-" give 0, "12-3" gives 12.
        long long leadingInteger (const juce::String& text)
        {
            return std::strtoll (text.toRawUTF8(), nullptr, 10);
        }
    }

    SlotParameter::SlotParameter (int slotIndex, const SlotMapper& mapper, std::shared_ptr<std::atomic<float>> valueCell)
        : RangedAudioParameter (juce::ParameterID { idForSlot (slotIndex), 1 }, nameForSlot (slotIndex)),
          index (slotIndex),
          slotMapper (mapper),
          realValue (valueCell != nullptr ? std::move (valueCell) : std::make_shared<std::atomic<float>> (0.0f))
    {
    }

    void SlotParameter::refreshFromMapper()
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];
        realValue->store (slot ? (float) slot->defaultValue : 0.0f, std::memory_order_relaxed);
    }

    float SlotParameter::getValue() const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];
        return toNormalised (slot ? &*slot : nullptr, tree->ranges[(size_t) index], getRealValue());
    }

    void SlotParameter::setValue (float newValue)
    {
        // The host's automation: the route keeps the slot's definition and range object out of the audio thread's cache.
        realValue->store (slotMapper.read()->slotRoutes[(size_t) index].realFor (newValue), std::memory_order_relaxed);
    }

    float SlotParameter::getDefaultValue() const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];
        return slot ? toNormalised (&*slot, tree->ranges[(size_t) index], (float) slot->defaultValue) : 0.0f;
    }

    juce::String SlotParameter::getName (int maximumStringLength) const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];
        return cut (slot ? slot->name : nameForSlot (index), maximumStringLength);
    }

    int SlotParameter::getNumSteps() const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];

        if (! slot)
            return juce::AudioProcessor::getDefaultNumParameterSteps();

        const auto steps = (juce::int64) slot->maxValue - (juce::int64) slot->minValue + 1;
        return (int) std::clamp<juce::int64> (steps, 2, std::numeric_limits<int>::max());
    }

    bool SlotParameter::isDiscrete() const
    {
        return slotMapper.read()->slots[(size_t) index].has_value();
    }

    juce::String SlotParameter::getText (float normalisedValue, int maximumStringLength) const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];

        if (! slot)
            return cut (juce::String (normalisedValue, 2), maximumStringLength);

        const auto real = fromNormalised (&*slot, tree->ranges[(size_t) index], normalisedValue);
        return cut (valueText (*slot, roundHalfEven (real)), maximumStringLength);
    }

    float SlotParameter::getValueForText (const juce::String& text) const
    {
        const auto tree = slotMapper.read();
        const auto& slot = tree->slots[(size_t) index];
        const auto& range = tree->ranges[(size_t) index];

        if (! slot)
            return std::clamp (text.getFloatValue(), 0.0f, 1.0f);

        if (isIntegerText (text))
            return toNormalised (&*slot, range, (float) leadingInteger (text));

        for (const auto& entry : slot->usage)
            if (entry.label.equalsIgnoreCase (text))
                return toNormalised (&*slot, range, (float) entry.value);

        return 0.0f;
    }

    const juce::NormalisableRange<float>& SlotParameter::getNormalisableRange() const
    {
        return slotMapper.read()->ranges[(size_t) index];
    }
}
