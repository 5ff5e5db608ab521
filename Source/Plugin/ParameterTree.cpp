#include "ParameterTree.h"

#include "ShadowParameter.h"

#include <algorithm>

namespace Parameters
{
    ParameterTree::ParameterTree()
    {
        ranges.fill (emptySlotRange());
        slotDefinitions.fill (-1);
    }

    ParameterTree::~ParameterTree() = default;

    const ParameterTree::InputTarget* ParameterTree::ccTarget (int number) const noexcept
    {
        if (number < 0 || number >= (int) ccTargets.size() || ccTargets[(size_t) number].parameter == nullptr)
            return nullptr;

        return &ccTargets[(size_t) number];
    }

    const ParameterTree::InputTarget* ParameterTree::nrpnTarget (int msb, int lsb) const noexcept
    {
        const auto key = nrpnKey (msb, lsb);
        const auto found = std::lower_bound (nrpnTargets.begin(), nrpnTargets.end(), key,
                                             [] (const auto& entry, int k) { return entry.first < k; });

        return found != nrpnTargets.end() && found->first == key ? &found->second : nullptr;
    }

    int ParameterTree::firstWithId (const SynthConfig& config, const juce::String& paramId) noexcept
    {
        for (size_t i = 0; i < config.params.size(); ++i)
        {
            const auto& def = config.params[i];
            const auto sectionLength = def.section.length();

            if (paramId.length() == sectionLength + 2 + def.name.length() && paramId.startsWith (def.section)
                && paramId.endsWith (def.name) && paramId[sectionLength] == ':' && paramId[sectionLength + 1] == ':')
                return (int) i;
        }

        return -1;
    }

    juce::NormalisableRange<float> ParameterTree::slotRangeFor (const ParamDef& def)
    {
        const auto start = (float) def.minValue;
        const auto end = def.maxValue > def.minValue ? (float) def.maxValue : start + 1.0f;
        return { start, end, 1.0f };
    }
}
