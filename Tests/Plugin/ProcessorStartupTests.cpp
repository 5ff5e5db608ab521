// What a new instance takes from the preferences when it starts.
#include "Plugin/PluginProcessor.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    PluginState stateOf (TavorinAudioProcessor& processor)
    {
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        return processor.pluginState;
    }

    void expectNoListLoaded (TavorinAudioProcessor& processor)
    {
        EXPECT_EQ (processor.parameterRegistry.config()->params.size(), 0u);
        ASSERT_EQ (processor.getParameters().size(), 32);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (processor.getParameters()[i]->getName (0), "Slot " + juce::String (i + 1));
    }
}

TEST (ProcessorStartup, TakesFolderSynthAndPresetFromThePreferences)
{
    PackFolder folder;
    const auto storage = folder.storage();
    folder.pointPreferencesAt ("c0ffee");
    Tavorin::Prefs::save (Tavorin::Prefs::lastPresetIdName, "p42");

    TavorinAudioProcessor processor;
    const auto state = stateOf (processor);
    EXPECT_EQ (state.storageFolder, storage.getFullPathName());
    EXPECT_EQ (state.selectedSynthId, "c0ffee");
    EXPECT_EQ (state.lastPresetId, "p42");
    EXPECT_EQ (processor.throttleIntervalMs.load(), 0) << "no list: sends go out at once";
    expectNoListLoaded (processor);
}

TEST (ProcessorStartup, StartsEmptyWithoutUsableFolderOrSynth)
{
    struct Case { const char* name; bool makeFolder; const char* folder; const char* synthId; };
    const Case cases[] = {
        { "folder missing", false, "gone", "c0ffee" },
        { "no last synth", true, "lib", "" },
        { "relative folder", false, "relative/lib", "c0ffee" },
        { "id climbing out of the folder", true, "lib", "../../outside" },
        { "id with a separator", true, "lib", "a/b" },
        { "id with a backslash", true, "lib", "a\\b" },
        { "id that is the parent", true, "lib", ".." },
        { "absolute id", true, "lib", "/etc/passwd" },
    };

    for (const auto& c : cases)
    {
        PackFolder folder;
        const auto storage = folder.elsewhere (c.folder);
        if (c.makeFolder)
            storage.createDirectory();
        Tavorin::Prefs::save (Tavorin::Prefs::folderPathName,
                              juce::String (c.folder).startsWith ("relative") ? juce::String (c.folder) : storage.getFullPathName());
        Tavorin::Prefs::save (Tavorin::Prefs::lastSynthIdName, c.synthId);
        Tavorin::Prefs::save (Tavorin::Prefs::lastPresetIdName, "p1");

        TavorinAudioProcessor processor;
        const auto state = stateOf (processor);
        EXPECT_EQ (state.selectedSynthId, "") << c.name;
        EXPECT_EQ (state.storageFolder, "") << c.name;
        EXPECT_EQ (state.lastPresetId, "") << c.name;
        EXPECT_EQ (processor.parameterRegistry.config(), nullptr) << c.name << ": never reloaded";
        EXPECT_EQ (processor.getParameters()[0]->getName (0), "Slot 1") << c.name;
    }
}
