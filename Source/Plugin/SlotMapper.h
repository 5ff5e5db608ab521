// Which listed parameter sits in which of the 32 host slots. The mapper holds
// the published parameter tree, so slots, list and shadows change together.
#pragma once

#include "ParameterTree.h"
#include "Published.h"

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

        // Replaces the whole tree (the registry's reload).
        void publish (std::unique_ptr<ParameterTree> next) { tree.publish (std::move (next)); }

    private:
        Tavorin::Published<ParameterTree> tree;
    };
}
