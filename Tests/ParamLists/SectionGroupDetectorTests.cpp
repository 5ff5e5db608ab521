#include "ParamLists/SectionGroupDetector.h"

#include <gtest/gtest.h>

using namespace Parameters;

TEST (SectionGroupDetector, FindsRunsOfNumberedSections)
{
    struct Group
    {
        const char* label;
        const char* caption;
        std::vector<juce::String> sections;
        std::vector<juce::String> labels;
    };
    struct Case
    {
        const char* what;
        std::vector<juce::String> sections;
        std::vector<Group> groups;
    };

    std::vector<juce::String> parts, partLabels;
    for (int i = 1; i <= 16; ++i)
    {
        parts.push_back ("Part " + juce::String (i));
        partLabels.push_back (juce::String (i));
    }

    const Case cases[] = {
        { "tones and common", { "Tone 1", "Tone 2", "Tone 3", "Tone 4", "Common" },
          { { "Tone", "Tone", { "Tone 1", "Tone 2", "Tone 3", "Tone 4" }, { "1", "2", "3", "4" } } } },
        { "interrupted runs", { "Osc 1", "Osc 2", "Filter", "Osc 3" }, {} },
        { "sixteen parts", parts, { { "Part", "Part", parts, partLabels } } },
        { "no blank", { "Tone1", "Tone2", "Tone3" }, { { "Tone", "Tone", { "Tone1", "Tone2", "Tone3" }, { "1", "2", "3" } } } },
        { "word inside another", { "Counterpart 1", "Counterpart 2", "Counterpart 3" },
          { { "Counterpart", "", { "Counterpart 1", "Counterpart 2", "Counterpart 3" }, { "1", "2", "3" } } } },
        { "two words", { "Upper Partial 1", "Upper Partial 2", "Upper Partial 3" },
          { { "Upper Partial", "", { "Upper Partial 1", "Upper Partial 2", "Upper Partial 3" }, { "1", "2", "3" } } } },
        { "caption in the prefix's case", { "Upper TONE-1", "Upper TONE_2", "Upper TONE 03" },
          { { "Upper TONE", "TONE", { "Upper TONE-1", "Upper TONE_2", "Upper TONE 03" }, { "1", "2", "3" } } } },
        { "two sections", { "Osc 1", "Osc 2" }, {} },
        { "unordered numbers, runs by prefix", { "Env 3", "Env 1", "Env 2", "LFO 1", "LFO 2", "LFO 7", "Main" },
          { { "Env", "", { "Env 3", "Env 1", "Env 2" }, { "3", "1", "2" } },
            { "LFO", "", { "LFO 1", "LFO 2", "LFO 7" }, { "1", "2", "7" } } } },
        { "not numbered", { "Osc 0", "Osc 10000", "12", "-3", "Osc 9999" }, {} },
        { "prefix compared with case", { "Osc 1", "osc 2", "Osc 3" }, {} },
        { "channel", { "MIDI Channel 1", "MIDI Channel 2", "MIDI Channel 3" },
          { { "MIDI Channel", "Channel", { "MIDI Channel 1", "MIDI Channel 2", "MIDI Channel 3" }, { "1", "2", "3" } } } },
    };

    for (const auto& c : cases)
    {
        const auto groups = SectionGroupDetector::detect (c.sections);
        ASSERT_EQ (groups.size(), c.groups.size()) << c.what;
        for (size_t i = 0; i < groups.size(); ++i)
        {
            EXPECT_EQ (groups[i].label, c.groups[i].label) << c.what;
            EXPECT_EQ (groups[i].instanceCaption, c.groups[i].caption) << c.what;
            EXPECT_EQ (groups[i].sections, c.groups[i].sections) << c.what;
            EXPECT_EQ (groups[i].instanceLabels, c.groups[i].labels) << c.what;
        }
    }
}
