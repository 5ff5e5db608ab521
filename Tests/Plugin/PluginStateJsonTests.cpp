#include "Plugin/PluginStateJson.h"

#include <gtest/gtest.h>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    std::optional<PluginStateJson::Restored> readText (const juce::String& text, const PluginState& current = {})
    {
        return PluginStateJson::read (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), current);
    }
}

TEST (PluginStateJson, FreshInstanceWritesTheDefaults)
{
    const auto text = PluginStateJson::toText ({}, {});
    EXPECT_EQ (text, "{\r\n  \"selectedSynthId\": \"\",\r\n  \"lastPresetId\": \"\",\r\n  \"storageFolder\": \"\",\r\n"
                     "  \"activeConfigurationId\": \"\",\r\n  \"windowWidth\": 800,\r\n  \"windowHeight\": 600,\r\n"
                     "  \"loggingEnabled\": false,\r\n  \"uiScale\": 1.0,\r\n  \"parametersState\": {\r\n"
                     "    \"mode\": \"default\",\r\n    \"modifieds\": [],\r\n    \"activeModifieds\": {\r\n    }\r\n  }\r\n}");
}

TEST (PluginStateJson, RoundTripsEveryFieldAndTheVersions)
{
    PluginState state;
    state.selectedSynthId = utf8 ("synth-ö");
    state.lastPresetId = utf8 ("preset-é");
    state.storageFolder = utf8 ("/tmp/Bibliothèque");
    state.activeConfigurationId = "main";
    state.windowWidth = 1024;
    state.windowHeight = 700;
    state.loggingEnabled = true;
    state.uiScale = 1.1f;

    Parameters::ParametersState versions;
    versions.mode = Parameters::Mode::Modified;
    versions.modifieds[utf8 ("synth-ö:preset-é")] = { { "id1", utf8 ("Größe"), { { "B::A", 3 }, { "A::B", -2 } } } };
    versions.activeModifieds[utf8 ("synth-ö:preset-é")] = "id1";

    const auto text = PluginStateJson::toText (state, versions);
    EXPECT_TRUE (text.contains (utf8 ("\"selectedSynthId\": \"synth-ö\"")));   // raw UTF-8, not escaped
    EXPECT_TRUE (text.contains ("\"uiScale\": " + juce::String ((double) 1.1f, 15).trimCharactersAtEnd ("0")));

    const auto restored = readText (text);
    ASSERT_TRUE (restored.has_value());
    const auto& back = restored->state;
    EXPECT_EQ (back.selectedSynthId, state.selectedSynthId);
    EXPECT_EQ (back.lastPresetId, state.lastPresetId);
    EXPECT_EQ (back.storageFolder, state.storageFolder);
    EXPECT_EQ (back.activeConfigurationId, "main");
    EXPECT_EQ (back.windowWidth, 1024);
    EXPECT_EQ (back.windowHeight, 700);
    EXPECT_TRUE (back.loggingEnabled);
    EXPECT_EQ (back.uiScale, 1.1f);
    ASSERT_TRUE (restored->versions.has_value());
    EXPECT_EQ (restored->versions->mode, Parameters::Mode::Modified);
    const auto& list = restored->versions->modifieds.at (utf8 ("synth-ö:preset-é"));
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].name, utf8 ("Größe"));
    EXPECT_EQ (list[0].values, versions.modifieds[utf8 ("synth-ö:preset-é")][0].values);
    EXPECT_EQ (restored->versions->activeModifieds, versions.activeModifieds);
}

TEST (PluginStateJson, WindowAndScaleLimits)
{
    struct Case { const char* members; int width, height; float scale; };
    const Case cases[] = {
        { "\"windowWidth\": 599, \"windowHeight\": 399, \"uiScale\": 0.49", 800, 600, 1.0f },
        { "\"windowWidth\": 600, \"windowHeight\": 400, \"uiScale\": 0.5", 600, 400, 0.5f },
        { "\"uiScale\": 3.0", 800, 600, 3.0f },
        { "\"uiScale\": 3.01", 800, 600, 1.0f },
        { "\"uiScale\": \"2\"", 800, 600, 1.0f },
        { "\"uiScale\": 2", 800, 600, 2.0f },
    };

    PluginState current;
    current.uiScale = 2.5f;
    current.windowWidth = 1000;

    for (const auto& c : cases)
    {
        const auto restored = readText ("{" + juce::String (c.members) + "}", current);
        ASSERT_TRUE (restored.has_value()) << c.members;
        EXPECT_EQ (restored->state.windowWidth, c.width) << c.members;
        EXPECT_EQ (restored->state.windowHeight, c.height) << c.members;
        EXPECT_EQ (restored->state.uiScale, c.scale) << c.members;
    }
}

TEST (PluginStateJson, NumbersOutsideIntReadAsMissing)
{
    // 2^32 + 1024 used to wrap to 1024; 1e99 had no int at all.
    struct Case { const char* number; int width, value; };
    const Case cases[] = {
        { "4294968320", 800, 0 },
        { "-4294967226", 800, 0 },
        { "1e99", 800, 0 },
        { "-1e99", 800, 0 },
        { "2147483648", 800, 0 },
        { "2147483647", 2147483647, 2147483647 },
        { "-2147483648", 800, -2147483647 - 1 },
        { "1024.9", 1024, 1024 },
        { "null", 800, 0 },
    };

    for (const auto& c : cases)
    {
        const auto n = juce::String (c.number);
        const auto restored = readText ("{\"windowWidth\": " + n + ", \"parametersState\": {\"modifieds\": [{\"key\": \"s:p\","
                                        " \"snapshots\": [{\"id\": \"v\", \"values\": [{\"paramId\": \"A::B\", \"value\": "
                                        + n + "}]}]}]}}");
        ASSERT_TRUE (restored.has_value()) << c.number;
        EXPECT_EQ (restored->state.windowWidth, c.width) << c.number;
        ASSERT_TRUE (restored->versions.has_value()) << c.number;
        const auto& values = restored->versions->modifieds.at ("s:p").at (0).values;
        ASSERT_EQ (values.size(), 1u) << c.number;
        EXPECT_EQ (values[0].second, c.value) << c.number;
    }
}

TEST (PluginStateJson, EmptyFolderKeepsTheInstancesAndEmptySynthClearsIt)
{
    PluginState current;
    current.storageFolder = "/tmp/lib";
    current.selectedSynthId = "old";

    const auto restored = readText (R"({"storageFolder": "", "selectedSynthId": ""})", current);
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->state.storageFolder, "/tmp/lib");
    EXPECT_EQ (restored->state.selectedSynthId, "");
    EXPECT_FALSE (restored->versions.has_value());

    const auto emptyVersions = readText (R"({"parametersState": {}})", current);
    ASSERT_TRUE (emptyVersions->versions.has_value());
    EXPECT_TRUE (emptyVersions->versions->modifieds.empty());
    EXPECT_EQ (emptyVersions->versions->mode, Parameters::Mode::Default);
}

TEST (PluginStateJson, IdsThatWouldLeaveTheirFolderKeepTheInstancesValues)
{
    PluginState current;
    current.storageFolder = "/tmp/lib";
    current.selectedSynthId = "mine";
    current.lastPresetId = "p";
    current.activeConfigurationId = "main";

    const auto restored = readText (R"({"selectedSynthId": "../../etc/passwd", "lastPresetId": "a/b",
                                        "activeConfigurationId": "..", "storageFolder": "relative/folder"})", current);
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->state.selectedSynthId, "mine");
    EXPECT_EQ (restored->state.lastPresetId, "p");
    EXPECT_EQ (restored->state.activeConfigurationId, "main");
    EXPECT_EQ (restored->state.storageFolder, "/tmp/lib");
    EXPECT_EQ (restored->refused, (juce::StringArray { "selectedSynthId", "lastPresetId", "activeConfigurationId", "storageFolder" }));
}

TEST (PluginStateJson, BytesThatAreNotAnObjectAreIgnored)
{
    const char zeroFirst[] = { '\0', '{', '}' };
    const char cut[] = { '{', '}', '\0', 'x' };

    EXPECT_FALSE (readText ("[1, 2]").has_value());
    EXPECT_FALSE (readText ("\"text\"").has_value());
    EXPECT_FALSE (readText ("{\"selectedSynthId\": ").has_value());
    EXPECT_FALSE (readText ("<?xml version=\"1.0\"?><state/>").has_value());
    EXPECT_FALSE (PluginStateJson::read (nullptr, 10, {}).has_value());
    EXPECT_FALSE (PluginStateJson::read ("{}", 0, {}).has_value());
    EXPECT_FALSE (PluginStateJson::read (zeroFirst, 3, {}).has_value());
    EXPECT_TRUE (PluginStateJson::read (cut, 4, {}).has_value());
    EXPECT_TRUE (PluginStateJson::read ("{}xxxx", 2, {}).has_value());
}
