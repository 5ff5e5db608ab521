#include "SlotMapper.h"

namespace Parameters
{
    SlotMapper::SlotMapper() : tree (std::make_unique<ParameterTree>()) {}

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
