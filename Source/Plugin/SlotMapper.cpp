#include "SlotMapper.h"

namespace Parameters
{
    SlotMapper::SlotMapper() : tree (std::make_unique<ParameterTree>()) {}

    void SlotMapper::publish (std::unique_ptr<ParameterTree> next)
    {
        std::scoped_lock lock (recentLock);
        next->generation = ++lastGeneration;
        recentConfigs[next->generation % recentGenerations] = next->config;
        tree.publish (std::move (next));
    }

    std::shared_ptr<const SynthConfig> SlotMapper::configOfGeneration (std::uint64_t generation) const
    {
        std::scoped_lock lock (recentLock);

        if (generation == 0 || generation > lastGeneration || lastGeneration - generation >= recentGenerations)
            return nullptr;

        return recentConfigs[generation % recentGenerations];
    }

    std::optional<ParamDef> SlotMapper::paramDefFor (int slotIndex) const
    {
        if (slotIndex < 0 || slotIndex >= numSlots)
            return std::nullopt;

        return read()->slots[(size_t) slotIndex];
    }

    std::optional<int> SlotMapper::slotIndexOf (const juce::String& paramId) const
    {
        const auto current = read();
        const auto found = current->slotIndexById.find (paramId);

        if (found == current->slotIndexById.end())
            return std::nullopt;

        return found->second;
    }
}
