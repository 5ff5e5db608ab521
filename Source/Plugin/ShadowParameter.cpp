#include "ShadowParameter.h"

#include "ValueText.h"

namespace Parameters
{
    namespace
    {
        // The framework's integer range needs a width; one without keeps its minimum.
        int upperBoundFor (const ParamDef& def)
        {
            return def.maxValue > def.minValue ? def.maxValue : def.minValue + 1;
        }

        // The framework's integer parameter's range: steps of 1, rounded to the nearest.
        juce::NormalisableRange<float> integerRange (int minValue, int maxValue)
        {
            juce::NormalisableRange<float> range { (float) minValue, (float) maxValue,
                                                   [] (float start, float end, float v) { return juce::jlimit (start, end, v * (end - start) + start); },
                                                   [] (float start, float end, float v) { return juce::jlimit (0.0f, 1.0f, (v - start) / (end - start)); },
                                                   [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
            range.interval = 1.0f;
            return range;
        }
    }

    ShadowParameter::ShadowParameter (const ParamDef& definition, OnChange onChangeToUse,
                                      std::shared_ptr<std::atomic<int>> valueCell)
        : juce::RangedAudioParameter (juce::ParameterID { definition.paramId(), 1 }, definition.name),
          paramId (definition.paramId()),
          onChange (std::move (onChangeToUse)),
          def (definition),
          range (integerRange (definition.minValue, upperBoundFor (definition))),
          value (valueCell != nullptr ? std::move (valueCell) : std::make_shared<std::atomic<int>>()),
          defaultValue (convertTo0to1 ((float) definition.defaultValue))
    {
        value->store (definition.defaultValue, std::memory_order_relaxed);
    }

    float ShadowParameter::getValue() const
    {
        return convertTo0to1 ((float) get());
    }

    void ShadowParameter::setValue (float newValue)
    {
        // The range's own steps, without calling through it.
        const auto start = range.start, end = range.end;
        const auto real = juce::jlimit (start, end, juce::jlimit (0.0f, 1.0f, newValue) * (end - start) + start);
        setWhole (juce::roundToInt (real));
    }

    void ShadowParameter::setWhole (int newValue)
    {
        setWholeQuietly (newValue);

        if (onChange)
            onChange (paramId, newValue);
    }

    int ShadowParameter::getNumSteps() const
    {
        return (int) range.getRange().getLength() + 1;
    }

    juce::String ShadowParameter::getText (float normalisedValue, int) const
    {
        return valueText (def, (int) convertFrom0to1 (normalisedValue));
    }

    float ShadowParameter::getValueForText (const juce::String& text) const
    {
        return convertTo0to1 ((float) text.getIntValue());
    }
}
