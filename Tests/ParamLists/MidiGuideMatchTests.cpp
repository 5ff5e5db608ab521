#include "ParamLists/MidiGuide.h"

#include <gtest/gtest.h>

using namespace MidiGuide;

namespace
{
    Device listOf (const juce::String& maker, const juce::String& name)
    {
        Device d;
        d.manufacturer = maker;
        d.name = name;
        d.manufacturerSlug = maker.toLowerCase();
        d.slug = name.toLowerCase();
        return d;
    }
}

TEST (MidiGuideMatch, NormalisesNames)
{
    EXPECT_EQ (norm ("Prophet-5 Rev 4"), "prophet5rev4");
    EXPECT_EQ (norm ("  JD-Xi (Synth)!"), "jdxisynth");
    EXPECT_EQ (norm (juce::String::fromUTF8 ("\xc3\x96KO-Synth \xe4\xb8\xad \xe2\x99\xaa")), juce::String::fromUTF8 ("\xc3\xb6kosynth\xe4\xb8\xad"));
    EXPECT_EQ (initials (juce::String::fromUTF8 ("\xc3\x89lectron Mus")), juce::String::fromUTF8 ("\xc3\xa9m"));
    EXPECT_EQ (makerKey ("Dave Smith Instruments"), "sequential");
    EXPECT_EQ (makerKey ("DSI"), "sequential");
    EXPECT_EQ (makerKey ("Clavia"), "nord");
    EXPECT_EQ (makerKey ("E-mu Systems"), "emu");
    EXPECT_EQ (makerKey ("Korg"), "korg");
    EXPECT_EQ (initials ("Dave Smith Instruments"), "dsi");
    EXPECT_EQ (initials ("Moog"), "");
    EXPECT_EQ (initials ("IK - Multimedia & co"), "imc");

    EXPECT_EQ (deviceKeys ("Prophet 5/10"), juce::StringArray ("prophet510", "prophet5", "10"));
    EXPECT_EQ (deviceKeys ("Minilogue (Keyboard)"), juce::StringArray ("miniloguekeyboard", "minilogue"));
    EXPECT_EQ (deviceKeys ("Virus (TI) Polar"), juce::StringArray ("virustipolar", "viruspolar", "ti"));
    EXPECT_EQ (deviceKeys ("K1 & K1m and K1r"), juce::StringArray ("k1k1mandk1r", "k1", "k1mandk1r", "k1k1m", "k1r"));
    EXPECT_EQ (deviceKeys ("!!"), juce::StringArray());

    EXPECT_EQ (prepareModelName (" JD-Xi (Synth) "), "JD-Xi");
    EXPECT_EQ (prepareModelName ("Triton programs"), "Triton");
    EXPECT_EQ (prepareModelName ("INTEGRA-7 Studio Sets"), "INTEGRA-7");
    EXPECT_EQ (prepareModelName ("Patches"), "Patches"); // never the whole name
}

TEST (MidiGuideMatch, ScoresAsTheRulesSay)
{
    struct Case
    {
        const char* what;
        juce::String model, maker;
        Device list;
        int score; // 0: left out
        bool exact;
    };
    const Case cases[] = {
        { "shared list name", "Prophet 5", "Sequential", listOf ("Sequential", "Prophet 5/10"), 1000, true },
        { "alias through the family", "Prophet-5 Rev 4", "Sequential Circuits", listOf ("Sequential", "Prophet 5/10"), 950, true },
        { "alias of another list", "K5000W", "Kawai", listOf ("Kawai", "K5000S"), 600, false },
        { "prefix one longer", "K5000W", "Kawai", listOf ("Kawai", "K5000"), 499, false },
        { "parenthesis dropped", "JD-Xi (Synth)", "Roland", listOf ("Roland", "JD-Xi"), 1000, true },
        { "suffix dropped", "Triton programs", "Korg", listOf ("Korg", "Triton"), 1000, true },
        { "no maker, longer list name", "Minilogue", "", listOf ("Korg", "Minilogue XD"), 498, false },
        { "maker prefix removed", "Korg Minilogue", "", listOf ("Korg", "Minilogue"), 1000, true },
        { "initials of the maker", "Evolver", "DSI", listOf ("Dave Smith Instruments", "Evolver"), 1000, true },
        { "other maker", "Minilogue", "Roland", listOf ("Korg", "Minilogue"), 0, false },
        { "one character with a maker", "X", "Korg", listOf ("Korg", "X"), 1000, true },
        { "one character without a maker", "X", "", listOf ("Korg", "X"), 0, false },
        { "prefix needs four characters", "JD8", "Roland", listOf ("Roland", "JD800"), 0, false },
        { "prefix at most six longer", "Juno", "Roland", listOf ("Roland", "Juno-106 Plus X"), 0, false },
        { "prefix six longer", "Juno", "Roland", listOf ("Roland", "Juno 10 Plus"), 494, false },
        { "form word is no key", "Keyboard", "Korg", listOf ("Korg", "Minilogue (Keyboard)"), 0, false },
        { "part before the slash", "MS-20/mini", "Korg", listOf ("Korg", "MS-20"), 1000, true },
        { "list without a maker", "Minilogue", "Korg", listOf ("", "Minilogue"), 0, false },
        { "maker key starts with the other", "Pro 2", "Sequential Circuits Inc", listOf ("Sequential", "Pro 2"), 1000, true },
    };

    for (const auto& c : cases)
    {
        const auto s = scoreFor (c.list, c.model, c.maker);
        if (c.score == 0)
        {
            EXPECT_FALSE (s.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE (s.has_value()) << c.what;
        EXPECT_EQ (s->score, c.score) << c.what;
        EXPECT_EQ (s->exact, c.exact) << c.what;
    }
}

TEST (MidiGuideMatch, RanksBestFirstAndKeepsTheOrderOfTies)
{
    std::vector<Device> candidates;
    for (int i = 0; i < 8; ++i)
        candidates.push_back (listOf ("Korg", "M1"));
    for (int i = 0; i < 8; ++i)
        candidates[(size_t) i].slug = "m1-" + juce::String (i);
    candidates.insert (candidates.begin(), listOf ("Korg", "M10"));

    const auto matches = findMatches (candidates, "M1", "Korg");
    ASSERT_EQ (matches.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (matches[(size_t) i].device.slug, "m1-" + juce::String (i));
        EXPECT_TRUE (matches[(size_t) i].exact);
    }

    // Embedded lists come first among the candidates and so win ties.
    auto embedded = listOf ("Roland", "JD-Xi");
    embedded.csvText = "manufacturer,device\nRoland,JD-Xi\n";
    const auto ranked = findMatches ({ listOf ("Roland", "JD-Xi Keys"), embedded, listOf ("Roland", "JD-Xi") }, "JD-Xi", "Roland");
    ASSERT_EQ (ranked.size(), 3u);
    EXPECT_TRUE (ranked[0].device.csvText.isNotEmpty());
    EXPECT_TRUE (ranked[1].device.csvText.isEmpty());
    EXPECT_TRUE (ranked[1].exact);
    EXPECT_FALSE (ranked[2].exact);

    EXPECT_TRUE (findMatches (candidates, "  ", "Korg").empty());
    EXPECT_TRUE (findMatches (candidates, "M", "").empty());
}
