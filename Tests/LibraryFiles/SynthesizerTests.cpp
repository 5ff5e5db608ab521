#include "LibraryFiles/Synthesizer.h"
#include "LibraryFiles/LibraryData.h"

#include <gtest/gtest.h>

namespace
{
PresetConfiguration configurationWith (const juce::String& id, const juce::String& presetName)
{
    PresetConfiguration configuration;
    configuration.id = id;
    configuration.name = id;
    configuration.banks.push_back ({ "b-" + id, "Bank " + id, 1, 2 });
    Preset preset;
    preset.id = "p-" + id;
    preset.name = presetName;
    configuration.presets.push_back (preset);
    return configuration;
}
}

TEST (Synthesizer, NewSynthHasIdAndMainConfiguration)
{
    Synthesizer synth ("Minilogue", "Korg");
    EXPECT_EQ (synth.id.length(), 32);
    EXPECT_TRUE (synth.id.containsOnly ("0123456789abcdef"));
    EXPECT_NE (synth.id, Synthesizer().id);
    EXPECT_EQ (synth.name, "Minilogue");
    EXPECT_EQ (synth.manufacturer, "Korg");
    EXPECT_EQ (synth.nrBase, 1);
    EXPECT_FALSE (synth.useGlobalNumbering);
    ASSERT_EQ (synth.configurations.size(), 1u);
    EXPECT_EQ (synth.configurations[0].id, "main");
    EXPECT_EQ (synth.configurations[0].name, "Default presets");
    EXPECT_EQ (synth.activeConfigurationId, "main");
    EXPECT_EQ (synth.fetch.deviceId, -1);
    EXPECT_TRUE (synth.fetch.keepPatchData);
    EXPECT_TRUE (synth.fetch.profileId.isEmpty());
    EXPECT_TRUE (synth.banks().empty());
}

TEST (Synthesizer, AccessorsFollowTheActiveConfiguration)
{
    Synthesizer synth;
    synth.configurations = { configurationWith ("a", "first"), configurationWith ("b", "second"),
                             configurationWith ("b", "shadowed") };

    struct Case
    {
        const char* activeId;
        const char* expectedPreset; // nullptr = no presets
    };
    const Case cases[] = {
        { "a", "first" }, { "b", "second" }, { "", nullptr }, { "missing", nullptr }, { "A", nullptr },
    };

    for (auto& c : cases)
    {
        synth.activeConfigurationId = c.activeId;
        if (c.expectedPreset == nullptr)
        {
            EXPECT_TRUE (synth.presets().empty()) << c.activeId;
            EXPECT_TRUE (synth.banks().empty()) << c.activeId;
        }
        else
        {
            ASSERT_EQ (synth.presets().size(), 1u) << c.activeId;
            EXPECT_EQ (synth.presets()[0].name, c.expectedPreset);
            EXPECT_EQ (synth.banks().size(), 1u);
        }
    }
}

TEST (Synthesizer, EmptyListIsOneSharedObject)
{
    Synthesizer one, two;
    one.activeConfigurationId = {};
    two.activeConfigurationId = "nothing";
    EXPECT_EQ (&one.presets(), &two.presets());
    EXPECT_EQ (&one.banks(), &two.banks());
    EXPECT_TRUE (one.presets().empty());
}

TEST (Synthesizer, CopyIsIndependent)
{
    Synthesizer source;
    source.configurations = { configurationWith ("main", "one") };
    source.configurations[0].modifieds["p-main"].push_back ({ "v1", "Version", { { "Osc::Pitch", 3 } } });
    source.configurations[0].activeModifiedIds["p-main"] = "v1";

    auto copy = source;
    copy.configurations[0].presets[0].name = "changed";
    copy.configurations[0].modifieds["p-main"][0].values[0].second = 99;
    copy.configurations[0].activeModifiedIds.clear();

    EXPECT_EQ (source.presets()[0].name, "one");
    EXPECT_EQ (source.configurations[0].modifieds["p-main"][0].values[0].second, 3);
    EXPECT_EQ (source.configurations[0].activeModifiedIds.size(), 1u);
}

TEST (Synthesizer, NewPresetAndRecordsAreEmpty)
{
    Preset preset;
    EXPECT_EQ (preset.nr, 0);
    EXPECT_FALSE (preset.starred);
    EXPECT_FALSE (preset.disliked);
    EXPECT_TRUE (preset.categoryIds.empty());

    LibraryData data;
    EXPECT_TRUE (data.synths.empty() && data.categories.empty() && data.favorites.empty());
}
