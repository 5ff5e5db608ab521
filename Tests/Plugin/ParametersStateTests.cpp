#include "Plugin/ParametersState.h"

#include <gtest/gtest.h>

using Parameters::ModifiedSnapshot;
using Parameters::ParametersState;

namespace
{
    ModifiedSnapshot version (const juce::String& id, const juce::String& name,
                              std::vector<std::pair<juce::String, int>> values = {})
    {
        return { id, name, std::move (values) };
    }

    bool isNewId (const juce::String& id)
    {
        return id.length() == 32 && id.containsOnly ("0123456789abcdef");
    }
}

TEST (ParametersState, KeysSplitAtTheFirstColon)
{
    EXPECT_EQ (ParametersState::keyFor ("s", "p"), "s:p");
    EXPECT_EQ (ParametersState::synthPartOf ("s:p:q"), "s");
    EXPECT_EQ (ParametersState::presetPartOf ("s:p:q"), "p:q");
    EXPECT_EQ (ParametersState::presetPartOf ("plain"), "plain");
}

TEST (ParametersState, NextVersionNameFollowsTheHighestNumber)
{
    struct Case { std::vector<juce::String> names; const char* expected; };
    const Case cases[] = {
        { { "Version 2", "Modified 5", "My take" }, "Version 6" },
        { { "version 9", "Version x" }, "Version 1" },
        { { "Version   12b" }, "Version 13" },
        { {}, "Version 1" },
    };

    for (const auto& c : cases)
    {
        ParametersState::Versions versions;
        for (const auto& name : c.names)
            versions.push_back (version ("id", name));
        EXPECT_EQ (ParametersState::nextDefaultModifiedName (&versions), c.expected);
    }

    EXPECT_EQ (ParametersState::nextDefaultModifiedName (nullptr), "Version 1");
}

TEST (ParametersState, SelectionDecidesTheModeFourWays)
{
    ParametersState state;
    state.modifieds["s:chosen"] = { version ("a", "Version 1") };
    state.activeModifieds["s:chosen"] = "";           // the preset as stored was chosen
    state.modifieds["s:active"] = { version ("a", "Version 1") };
    state.activeModifieds["s:active"] = "a";
    state.modifieds["s:none-active"] = { version ("a", "Version 1") };
    state.modifieds["s:empty"] = {};

    EXPECT_FALSE (state.selectsModified ("s:chosen", nullptr));
    EXPECT_TRUE (state.selectsModified ("s:active", nullptr));
    EXPECT_TRUE (state.selectsModified ("s:none-active", nullptr));
    EXPECT_FALSE (state.selectsModified ("s:empty", nullptr));
    EXPECT_FALSE (state.selectsModified ("s:unknown", nullptr));
}

TEST (ParametersState, FirstEditMakesAVersionThenChangesInPlace)
{
    ParametersState state;

    const auto first = state.recordEdit ("s:p", nullptr, "Amp::Level", 10);
    EXPECT_TRUE (first.created);
    EXPECT_TRUE (first.changed);
    ASSERT_EQ (state.modifieds["s:p"].size(), 1u);
    const auto& made = state.modifieds["s:p"][0];
    EXPECT_EQ (made.name, "Version 1");
    EXPECT_TRUE (isNewId (made.id));
    EXPECT_EQ (state.activeModifieds["s:p"], made.id);

    const auto second = state.recordEdit ("s:p", nullptr, "Amp::Level", 20);
    EXPECT_FALSE (second.created);
    EXPECT_TRUE (second.changed);
    const auto same = state.recordEdit ("s:p", nullptr, "Amp::Level", 20);
    EXPECT_FALSE (same.changed);
    state.recordEdit ("s:p", nullptr, "Filter::Cutoff", 3);

    EXPECT_EQ (state.modifieds["s:p"][0].values,
               (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 20 }, { "Filter::Cutoff", 3 } }));
}

TEST (ParametersState, VersionsWithoutAnActiveOneRecordNothing)
{
    ParametersState state;
    state.modifieds["s:p"] = { version ("a", "Version 1") };

    const auto result = state.recordEdit ("s:p", nullptr, "Amp::Level", 10);
    EXPECT_FALSE (result.created);
    EXPECT_FALSE (result.changed);
    EXPECT_TRUE (state.modifieds["s:p"][0].values.empty());
    EXPECT_FALSE (state.recordEdit ("", nullptr, "Amp::Level", 1).changed);
}

TEST (ParametersState, ALentConfigurationHoldsTheVersionsAndItsActiveIdIsCopiedOnce)
{
    PresetConfiguration config;
    config.modifieds["p"] = { version ("a", "Version 1"), version ("b", "Version 2") };
    config.activeModifiedIds["p"] = "b";

    ParametersState state;
    state.modifieds["s:p"] = { version ("own", "Version 1") };   // never merged with the store's

    EXPECT_EQ (state.activeSnapshotIdFor ("s:p", &config), "b");
    EXPECT_EQ (state.activeModifieds["s:p"], "b");
    ASSERT_NE (state.activeSnapshotFor ("s:p", &config), nullptr);
    EXPECT_EQ (state.activeSnapshotFor ("s:p", &config)->name, "Version 2");

    state.activeModifieds["s:p"] = "a";
    EXPECT_EQ (state.activeSnapshotIdFor ("s:p", &config), "a");
    EXPECT_EQ (config.activeModifiedIds["p"], "b");

    state.recordEdit ("s:p", &config, "Amp::Level", 4);
    EXPECT_EQ (config.modifieds["p"][0].values.size(), 1u);
    EXPECT_TRUE (state.modifieds["s:p"][0].values.empty());
}

TEST (ParametersState, WritesEveryMemberInKeyOrder)
{
    ParametersState state;
    state.mode = Parameters::Mode::Modified;
    state.modifieds["b:2"] = { version ("x", "Version 1", { { "A::B", 5 } }) };
    state.modifieds["a:1"] = {};
    state.activeModifieds["b:2"] = "x";
    state.activeModifieds["a:1"] = "";

    const auto text = juce::JSON::toString (state.toVar(), true);
    EXPECT_EQ (text, "{\"mode\": \"modified\", \"modifieds\": [{\"key\": \"a:1\", \"snapshots\": []}, "
                     "{\"key\": \"b:2\", \"snapshots\": [{\"id\": \"x\", \"name\": \"Version 1\", "
                     "\"values\": [{\"paramId\": \"A::B\", \"value\": 5}]}]}], "
                     "\"activeModifieds\": {\"a:1\": \"\", \"b:2\": \"x\"}}");
}

TEST (ParametersState, ReadsTheLegacyFormAndSkipsWhatIsNotAnObject)
{
    const auto parsed = juce::JSON::parse (R"({
        "mode": "Modified",
        "modifieds": [
            { "key": "s:legacy", "values": [ { "paramId": "Amp::Level", "value": 70 }, 3 ] },
            { "key": "s:legacy-empty", "values": [] },
            { "key": "s:neither" },
            { "key": "s:twice", "snapshots": [ { "id": "a", "name": "One" } ] },
            { "key": "s:twice", "snapshots": [ { "name": "" }, "junk", { "id": "c" } ] },
            7
        ],
        "activeModifieds": { "s:twice": "a", "s:legacy": "x", "s:twice": "c" }
    })");

    const auto state = ParametersState::fromVar (parsed);
    EXPECT_EQ (state.mode, Parameters::Mode::Default);   // "Modified" is not "modified"

    const auto& legacy = state.modifieds.at ("s:legacy");
    ASSERT_EQ (legacy.size(), 1u);
    EXPECT_EQ (legacy[0].name, "Version 1");
    EXPECT_TRUE (isNewId (legacy[0].id));
    EXPECT_EQ (legacy[0].values, (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 70 } }));
    EXPECT_EQ (state.modifieds.at ("s:legacy-empty").size(), 1u);
    EXPECT_TRUE (state.modifieds.at ("s:neither").empty());

    const auto& twice = state.modifieds.at ("s:twice");
    ASSERT_EQ (twice.size(), 3u);
    EXPECT_EQ (twice[0].id, "a");
    EXPECT_TRUE (isNewId (twice[1].id));
    EXPECT_EQ (twice[1].name, "Version");
    EXPECT_EQ (twice[2].id, "c");
    EXPECT_EQ (state.activeModifieds.at ("s:twice"), "c");
    EXPECT_EQ (state.activeModifieds.at ("s:legacy"), "x");
}
