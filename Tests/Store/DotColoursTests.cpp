#include "LibraryFiles/Category.h"
#include "LibraryFiles/FavoriteList.h"
#include "Store/DotColours.h"

#include <gtest/gtest.h>

namespace
{
    constexpr juce::uint32 untouched = 0x12345678u;

    std::vector<Category> categoriesWith (std::initializer_list<const char*> colours)
    {
        std::vector<Category> items;
        for (auto* colour : colours)
            items.push_back ({ "id" + juce::String ((int) items.size()), "Item", colour });
        return items;
    }
}

TEST (DotColours, ParsesTheFormsItAccepts)
{
    struct Case
    {
        const char* text;
        bool ok;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { "#E0604F", true, 0xFFE0604Fu },
        { "ffe0604f", true, 0xFFE0604Fu },
        { "0x80E0604F", true, 0x80E0604Fu },
        { "0X80e0604f", true, 0x80E0604Fu },
        { "  #0xe0604f \t", true, 0xFFE0604Fu },
        { "000000", true, 0xFF000000u },
        { "", false, untouched },
        { "#E0604", false, untouched },
        { "E0604F1", false, untouched },
        { "E0604G", false, untouched },
        { "##E0604F", false, untouched },
        { "0x#E0604F", false, untouched },
        { "+E0604F", false, untouched },
    };

    for (auto& c : cases)
    {
        juce::uint32 colour = untouched;
        EXPECT_EQ (DotColours::parse (c.text, colour), c.ok) << c.text;
        EXPECT_EQ (colour, c.colour) << c.text;
    }
}

TEST (DotColours, RejectsSaturatedGreensOnly)
{
    struct Case
    {
        juce::uint32 colour;
        bool acceptable;
    };
    const Case cases[] = {
        { 0xFF40C040u, false }, // hue 120, saturation 0.67
        { 0xFF889988u, true },  // saturation below 0.2
        { 0xFF000000u, true },
        { 0xFFFFFFFFu, true },
        { 0x0040C040u, false }, // alpha is ignored
        { 0xFF80FF00u, false }, // hue 90
        { 0xFF00FFD4u, false }, // hue 170 (inclusive)
        { 0xFF00FFFFu, true },  // hue 180
        { 0xFFFF0080u, true },  // hue 330
        { 0xFFFFFF00u, true },  // hue 60
    };

    for (auto& c : cases)
        EXPECT_EQ (DotColours::isAcceptable (c.colour), c.acceptable) << juce::String::toHexString ((juce::int64) c.colour);

    for (auto colour : DotColours::palette)
        EXPECT_TRUE (DotColours::isAcceptable (colour));
}

TEST (DotColours, NextPicksTheLeastUsedAndPassesOverThePrevious)
{
    const auto& p = DotColours::palette;
    EXPECT_EQ (DotColours::next ({}, 0), p[0]);
    EXPECT_EQ (DotColours::next ({}, p[0]), p[1]);
    EXPECT_EQ (DotColours::next ({ p[0] }, 0), p[1]);
    EXPECT_EQ (DotColours::next ({ p[0], p[1], p[2], p[3], p[4], p[5] }, 0), p[6]);
    // Strictly least used wins even when it repeats the previous colour.
    EXPECT_EQ (DotColours::next ({ p[1], p[2], p[3], p[4], p[5], p[6] }, p[0]), p[0]);
    // Colours outside the palette count for nothing.
    EXPECT_EQ (DotColours::next ({ 0xFF123456u, 0xFF123456u }, 0), p[0]);
}

TEST (DotColours, EightItemsWithoutColoursCycleThroughThePalette)
{
    auto items = categoriesWith ({ "", "", "", "", "", "", "", "" });
    EXPECT_TRUE (DotColours::assignMissing (items));

    const char* expected[] = { "ffe0604f", "ffe8924f", "ffe3c05a", "ff6ea8e8",
                               "ffa88be8", "ffe27aa8", "ff8b93a1", "ffe0604f" };
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ (items[i].colour, expected[i]);
}

TEST (DotColours, AssignMissingKeepsUsableAndReplacesUnusable)
{
    struct Case
    {
        std::vector<const char*> before;
        std::vector<const char*> after;
        bool changed;
    };
    const Case cases[] = {
        { { "ffe0604f", "" }, { "ffe0604f", "ffe8924f" }, true },
        { { "#40C040" }, { "ffe0604f" }, true },
        { { "#889988", "ff000000" }, { "#889988", "ff000000" }, false },
        { { "ff123456", "nonsense", "ff123456" }, { "ff123456", "ffe0604f", "ff123456" }, true },
        { { "#E0604F", "" }, { "#E0604F", "ffe8924f" }, true },
        { {}, {}, false },
    };

    for (auto& c : cases)
    {
        std::vector<FavoriteList> items;
        for (auto* colour : c.before)
            items.push_back ({ "id", "List", colour });

        EXPECT_EQ (DotColours::assignMissing (items), c.changed);
        ASSERT_EQ (items.size(), c.after.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ (items[i].colour, c.after[i]);
    }
}

TEST (DotColours, AReplacementRepeatsThePreviousOnlyWhenStrictlyLeastUsed)
{
    const auto& p = DotColours::palette;
    std::vector<juce::String> texts;
    for (size_t i = 1; i < p.size(); ++i)
        texts.push_back (DotColours::toText (p[i]));

    // Palette 1..6 in use, then palette 0 written by hand, then an empty one: palette 0
    // is used once like the others, so the tie passes over it.
    auto items = categoriesWith ({});
    for (auto& text : texts)
        items.push_back ({ "c", "C", text });
    items.push_back ({ "c", "C", DotColours::toText (p[0]) });
    items.push_back ({ "c", "C", "" });

    EXPECT_TRUE (DotColours::assignMissing (items));
    EXPECT_EQ (items.back().colour, DotColours::toText (p[1]));
}
