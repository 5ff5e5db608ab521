// Which listed parameter sits in which of the 32 host slots. The mapper holds
// the published parameter tree, so slots, list and shadows change together.
#pragma once

#include "ParameterTree.h"
#include "Published.h"

#include <mutex>

namespace Parameters
{
    class SlotMapper
    {
    public:
        static constexpr int numSlots = ParameterTree::numSlots;
        using Reader = Tavorin::Published<ParameterTree>::Reader;

        SlotMapper();

        // A copy of the slot's parameter; empty for an empty slot or an index
        // outside 0..31.
        std::optional<ParamDef> paramDefFor (int slotIndex) const;

        // The lowest slot holding the parameter id.
        std::optional<int> slotIndexOf (const juce::String& paramId) const;

        // The current tree, alive while the reader lives. Never waits.
        Reader read() const noexcept { return tree.read(); }

        // Replaces the whole tree (the registry's reload), giving it the next
        // generation.
        void publish (std::unique_ptr<ParameterTree> next);

        // The list of a recent generation of the tree; null once it is older
        // than the last few. Not for the audio thread (it locks).
        std::shared_ptr<const SynthConfig> configOfGeneration (std::uint64_t generation) const;

    private:
        static constexpr std::uint64_t recentGenerations = 4;

        Tavorin::Published<ParameterTree> tree;
        mutable std::mutex recentLock;
        std::uint64_t lastGeneration = 0;   // under recentLock
        std::array<std::shared_ptr<const SynthConfig>, recentGenerations> recentConfigs;   // under recentLock
    };
}
