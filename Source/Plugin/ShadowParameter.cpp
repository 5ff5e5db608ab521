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
    }

    ShadowParameter::ShadowParameter (const ParamDef& def, OnChange onChangeToUse)
        : juce::AudioParameterInt (juce::ParameterID { def.paramId(), 1 }, def.name,
                                   def.minValue, upperBoundFor (def), def.defaultValue,
                                   juce::AudioParameterIntAttributes().withStringFromValueFunction (
                                       [def] (int shown, int) { return valueText (def, shown); })),
          paramId (def.paramId()),
          onChange (std::move (onChangeToUse))
    {
    }

    void ShadowParameter::valueChanged (int newValue)
    {
        if (onChange)
            onChange (paramId, newValue);
    }
}
