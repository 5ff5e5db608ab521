// The processor's state in the host's project: written, restored into another
// instance, ignored when damaged, and changed by the window.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    // Counts the processor's reloads through the host notification they send.
    struct ReloadCounter : juce::AudioProcessorListener
    {
        explicit ReloadCounter (TavorinAudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~ReloadCounter() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.parameterInfoChanged)
                ++reloads;
        }

        TavorinAudioProcessor& processor;
        int reloads = 0;
    };

    Parameters::SynthConfig list()
    {
        return configOf ({ ccParam ("Amp", "Level", 7), ccParam ("Filter", "Cutoff", 74) }, { "Filter::Cutoff", "Amp::Level" });
    }

    juce::MemoryBlock stateOf (TavorinAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

TEST (PluginState, StateOfOneInstanceRestoresAnother)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", list()));

    TavorinAudioProcessor first;
    {
        Tavorin::ScopedPiLock lock (first.stateMutex);
        first.pluginState.storageFolder = folder.storage().getFullPathName();
        first.pluginState.selectedSynthId = "s";
        first.pluginState.windowWidth = 900;
        first.parametersState.mode = Parameters::Mode::Modified;
        first.parametersState.modifieds["s:p"] = { { "v1", "Version 1", { { "Amp::Level", 3 } } } };
        first.parametersState.activeModifieds["s:p"] = "v1";
    }
    first.reloadParameterTree();

    const auto block = stateOf (first);
    EXPECT_TRUE (block.toString().startsWith ("{\r\n  \"selectedSynthId\": \"s\""));

    TavorinAudioProcessor second;
    second.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (second.getParameters()[0]->getName (0), "Cutoff");
    EXPECT_EQ (second.getParameters()[1]->getName (0), "Level");
    EXPECT_EQ (second.parametersMode(), Parameters::Mode::Modified);
    EXPECT_FALSE (second.bridge.suppressed.load()) << "the restored mode decides";
    EXPECT_EQ (second.pluginState.windowWidth, 900);
    EXPECT_EQ (stateOf (second), block);
    EXPECT_EQ (second.currentKey, "") << "a restore selects no preset";
}

TEST (PluginState, DamagedOrForeignBytesChangeNothingAndReloadNothing)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", list()));
    folder.pointPreferencesAt ("s");

    TavorinAudioProcessor processor;
    const auto before = stateOf (processor);
    ReloadCounter counter (processor);

    const juce::String inputs[] = { "", "[1, 2]", "\"text\"", "{\"selectedSynthId\": \"x\"", "<state synth=\"x\"/>", "12" };

    for (const auto& text : inputs)
        processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    processor.setStateInformation (nullptr, 3);

    EXPECT_EQ (counter.reloads, 0);
    EXPECT_EQ (stateOf (processor), before);
    EXPECT_EQ (processor.getParameters()[0]->getName (0), "Cutoff");
}

TEST (PluginState, RestoredSynthIdThatIsNotAPlainNameIsNotTaken)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", list()));
    folder.pointPreferencesAt ("s");
    TavorinAudioProcessor processor;

    const juce::String text = R"({"selectedSynthId": "../s", "storageFolder": "relative/x"})";
    processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    Tavorin::ScopedPiLock lock (processor.stateMutex);
    EXPECT_EQ (processor.pluginState.selectedSynthId, "s");
    EXPECT_EQ (processor.getParameters()[0]->getName (0), "Cutoff");
}

TEST (PluginState, WindowChangesReloadOnlyForANewSynthOrFolder)
{
    PackFolder folder;
    TavorinAudioProcessor processor;
    ReloadCounter counter (processor);

    auto state = processor.pluginState;
    state.windowWidth = 1200;
    processor.setPluginState (state);
    EXPECT_EQ (counter.reloads, 0);
    EXPECT_EQ (processor.pluginState.windowWidth, 1200);

    state.activeConfigurationId = "other";
    processor.setPluginState (state);
    EXPECT_EQ (counter.reloads, 0);

    state.selectedSynthId = "abc";
    processor.setPluginState (state);
    EXPECT_EQ (counter.reloads, 1);
    EXPECT_EQ (Tavorin::Prefs::load (Tavorin::Prefs::lastSynthIdName), "abc");

    state.selectedSynthId = {};
    processor.setPluginState (state);
    EXPECT_EQ (counter.reloads, 2);
    EXPECT_EQ (Tavorin::Prefs::load (Tavorin::Prefs::lastSynthIdName), "abc") << "an empty synth is not saved";

    state.storageFolder = folder.storage().getFullPathName();
    processor.setPluginState (state);
    EXPECT_EQ (counter.reloads, 3);
}
