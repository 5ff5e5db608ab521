// The coloured dots of categories and favourite lists: reading stored colour
// texts, a palette of seven, and giving every item without a usable colour the
// least-used palette colour. Saturated greens are not accepted as dot colours.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace DotColours
{
    // ARGB, alpha in the top byte.
    constexpr std::array<juce::uint32, 7> palette { 0xFFE0604Fu, 0xFFE8924Fu, 0xFFE3C05Au, 0xFF6EA8E8u,
                                                    0xFFA88BE8u, 0xFFE27AA8u, 0xFF8B93A1u };

    // True and colour set for "#RRGGBB", "AARRGGBB", "0x..." and "#0x..." forms
    // (blanks around allowed, any letter case); false and colour untouched otherwise.
    bool parse (const juce::String& text, juce::uint32& colour);

    // False for saturated greens (hue 75-170 degrees, saturation at least 0.2).
    bool isAcceptable (juce::uint32 colour);

    // The text the library stores: eight lower-case hex digits, alpha first.
    juce::String toText (juce::uint32 colour);

    // The least-used palette colour; ties go to the lower index unless that one
    // repeats the previous item's colour.
    juce::uint32 next (const std::vector<juce::uint32>& inUse, juce::uint32 previous);

    // Gives every item whose colour text is missing, unreadable or unacceptable a
    // palette colour; true when any item changed. Item needs a juce::String colour.
    template <typename Item>
    bool assignMissing (std::vector<Item>& items)
    {
        auto usable = [] (const Item& item, juce::uint32& colour)
        { return parse (item.colour, colour) && isAcceptable (colour); };

        std::vector<juce::uint32> inUse;
        for (auto& item : items)
            if (juce::uint32 colour = 0; usable (item, colour))
                inUse.push_back (colour);

        bool changed = false;
        juce::uint32 previous = 0;
        for (auto& item : items)
        {
            juce::uint32 colour = 0;
            if (! usable (item, colour))
            {
                colour = next (inUse, previous);
                item.colour = toText (colour);
                inUse.push_back (colour);
                changed = true;
            }
            previous = colour;
        }
        return changed;
    }
}
