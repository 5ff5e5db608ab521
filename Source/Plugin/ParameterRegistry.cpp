#include "ParameterRegistry.h"

#include "LibraryFiles/Log.h"
#include "MessageThread.h"

#include <algorithm>
#include <set>

namespace Parameters
{
    ParameterRegistry::~ParameterRegistry()
    {
        cancelPendingUpdate();
    }

    void ParameterRegistry::attach (SlotMapper& mapper, const std::vector<SlotParameter*>& slots)
    {
        slotMapper = &mapper;
        slotParameters = slots;
    }

    juce::RangedAudioParameter* ParameterRegistry::find (const juce::String& paramId) const
    {
        if (slotMapper == nullptr)
            return nullptr;

        return find (*slotMapper->read(), paramId);
    }

    juce::RangedAudioParameter* ParameterRegistry::find (const ParameterTree& tree, const juce::String& paramId) const
    {
        const auto slot = tree.slotIndexById.find (paramId);

        if (slot != tree.slotIndexById.end() && slot->second >= 0 && slot->second < (int) slotParameters.size())
            return slotParameters[(size_t) slot->second];

        const auto shadow = tree.shadowById.find (paramId);
        return shadow != tree.shadowById.end() ? shadow->second.get() : nullptr;
    }

    std::shared_ptr<juce::RangedAudioParameter> ParameterRegistry::share (const juce::String& paramId) const
    {
        if (slotMapper == nullptr)
            return nullptr;

        const auto tree = slotMapper->read();
        auto* found = find (*tree, paramId);

        if (const auto shadow = tree->shadowById.find (paramId);
            found != nullptr && shadow != tree->shadowById.end() && shadow->second.get() == found)
            return shadow->second;

        return { std::shared_ptr<void>(), found };   // a slot, not owned; or null
    }

    std::shared_ptr<const SynthConfig> ParameterRegistry::config() const
    {
        return slotMapper != nullptr ? slotMapper->read()->config : nullptr;
    }

    void ParameterRegistry::resetAllToDefaults()
    {
        if (slotMapper == nullptr)
            return;

        // The reader keeps the shadows alive while they are set; a reload that
        // a listener starts meanwhile frees this tree later.
        const auto tree = slotMapper->read();

        if (tree->config == nullptr)
            return;

        for (const auto& def : tree->config->params)
            if (auto* parameter = find (*tree, def.paramId()))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) def.defaultValue));
    }

    void ParameterRegistry::replaceConfig (SynthConfig newConfig)
    {
        if (slotMapper == nullptr)
            return;

        const auto overviewEntries = (int) newConfig.overviewParamIds.size();

        if (overviewEntries > ParameterTree::numSlots)
        {
            const juce::String slots (ParameterTree::numSlots);
            Tavorin::Log::write ("SlotMapper: overview has " + juce::String (overviewEntries) + " entries; truncating to "
                                 + slots + " slots. Slots beyond #" + slots + " are not surfaced to the host.");
        }

        slotMapper->publish (buildTree (std::move (newConfig)));

        for (auto* slot : slotParameters)
            slot->refreshFromMapper();

        if (MessageThread::isCurrent())
        {
            cancelPendingUpdate();
            handleAsyncUpdate();
        }
        else
        {
            triggerAsyncUpdate();
        }
    }

    void ParameterRegistry::handleAsyncUpdate()
    {
        // One that a call before it removed is not told.
        for (auto* listener : juce::Array<Listener*> (listeners))
            if (listeners.contains (listener))
                listener->parameterTreeReplaced();
    }

    std::unique_ptr<ParameterTree> ParameterRegistry::buildTree (SynthConfig newConfig) const
    {
        auto tree = std::make_unique<ParameterTree>();
        auto config = std::make_shared<const SynthConfig> (std::move (newConfig));
        tree->config = config;

        const std::set<juce::String> onOverview (config->overviewParamIds.begin(), config->overviewParamIds.end());
        std::unordered_map<juce::String, const ParamDef*> firstById;

        // The shadows' values side by side: a block of controllers reads a few lines, not one per shadow.
        const auto numShadows = (std::size_t) std::count_if (config->params.begin(), config->params.end(),
                                                             [&] (const auto& def) { return onOverview.count (def.paramId()) == 0; });
        const std::shared_ptr<std::atomic<int>[]> shadowValues (new std::atomic<int>[std::max<std::size_t> (numShadows, 1)]);
        std::size_t nextShadowValue = 0;

        for (const auto& def : config->params)
        {
            const auto id = def.paramId();
            firstById.emplace (id, &def);

            if (onOverview.count (id) == 0)
            {
                const std::shared_ptr<std::atomic<int>> cell (shadowValues, &shadowValues[nextShadowValue++]);
                tree->shadows.push_back (std::make_shared<ShadowParameter> (def, onShadowChange, cell));
                tree->shadowById[id] = tree->shadows.back();
            }
        }

        const auto slotCount = std::min ((int) config->overviewParamIds.size(), ParameterTree::numSlots);

        for (int i = 0; i < slotCount; ++i)
        {
            const auto& id = config->overviewParamIds[(size_t) i];
            const auto found = firstById.find (id);

            if (found == firstById.end())
                continue;   // the slot stays empty; later entries keep their slots

            tree->slots[(size_t) i] = *found->second;
            tree->slotDefinitions[(size_t) i] = (int) (found->second - config->params.data());
            tree->ranges[(size_t) i] = ParameterTree::slotRangeFor (*found->second);
            const auto& range = tree->ranges[(size_t) i];
            tree->slotRoutes[(size_t) i] = { true, found->second->maxValue <= found->second->minValue, range.start,
                                             range.end - range.start };
            tree->slotIndexById.emplace (id, i);
        }

        // Incoming controllers: the first listed parameter of each number decides.
        std::map<int, ParameterTree::InputTarget> nrpn;
        std::array<bool, std::tuple_size_v<decltype (tree->ccTargets)>> ccTaken {};

        for (const auto& def : config->params)
        {
            const auto id = def.paramId();
            ParameterTree::InputTarget target { find (*tree, id), def.minValue, def.maxValue };

            if (target.parameter != nullptr)
            {
                if (const auto slot = tree->slotIndexById.find (id); slot != tree->slotIndexById.end())
                {
                    target.slot = slot->second;
                    const auto& range = tree->ranges[(size_t) slot->second];
                    target.rangeStart = range.start;
                    target.rangeLength = range.end - range.start;
                    const auto& slotDef = *tree->slots[(size_t) slot->second];
                    target.slotHoldsOneValue = slotDef.maxValue <= slotDef.minValue;
                    target.slotValue = &static_cast<SlotParameter*> (target.parameter)->realValueCell();
                }
                else
                {
                    target.shadow = tree->shadowById[id].get();
                    target.shadowValue = &target.shadow->valueCell();
                    const auto& range = target.shadow->getNormalisableRange();
                    target.rangeStart = range.start;
                    target.rangeLength = range.end - range.start;
                }

                target.definition = (int) (firstById[id] - config->params.data());
            }

            if (def.protocol == ParamDef::cc && def.ccMsb >= 0 && def.ccMsb < (int) tree->ccTargets.size())
            {
                // A listed number without a parameter still holds it.
                if (! ccTaken[(size_t) def.ccMsb])
                {
                    ccTaken[(size_t) def.ccMsb] = true;
                    tree->ccTargets[(size_t) def.ccMsb] = target;
                }
            }
            else if (def.protocol == ParamDef::nrpn && def.nrpnMsb >= 0 && def.nrpnMsb < 128
                     && def.nrpnLsb >= 0 && def.nrpnLsb < 128)
            {
                nrpn.emplace (ParameterTree::nrpnKey (def.nrpnMsb, def.nrpnLsb), target);
            }
        }

        tree->nrpnTargets.assign (nrpn.begin(), nrpn.end());

        auto& lines = tree->inputLines;
        lines.add (&tree->generation, sizeof (tree->generation));
        lines.add (&tree->config, sizeof (tree->config));
        lines.addObject (config->params);
        lines.addObject (config->overviewParamIds);
        lines.add (config->overviewParamIds.data(), config->overviewParamIds.size() * sizeof (juce::String));
        lines.add (tree->slotDefinitions.data(), sizeof (tree->slotDefinitions));
        lines.add (tree->slotRoutes.data(), sizeof (tree->slotRoutes));
        lines.add (shadowValues.get(), numShadows * sizeof (std::atomic<int>));

        for (const auto& target : tree->ccTargets)
        {
            if (target.parameter != nullptr)
            {
                lines.addObject (target);
                ++tree->inputTargets;
            }
        }

        lines.add (tree->nrpnTargets.data(), tree->nrpnTargets.size() * sizeof (tree->nrpnTargets[0]));
        tree->inputTargets += (int) tree->nrpnTargets.size();
        return tree;
    }
}
