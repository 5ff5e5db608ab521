// The processor's parameter versions: selecting presets, switching modes,
// choosing versions and recording edits, with the hooks they raise.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "Support/MessageLoop.h"
#include "Support/MidiCapture.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tavorin::Testing;
using Bytes = std::vector<uint8_t>;

namespace
{
    // A processor on a synth "s" of a pack file, with its hooks recorded.
    struct VersionsFixture
    {
        explicit VersionsFixture (bool throttled = false)
        {
            EXPECT_TRUE (folder.writePack ("s", levelList (throttled)));
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.pluginState.storageFolder = folder.storage().getFullPathName();
                processor.pluginState.selectedSynthId = "s";
            }
            processor.reloadParameterTree();
            processor.prepareToPlay (48000.0, 64);
            processor.onModeChanged = [this] { hooks.add ("mode"); };
            processor.onVersionsChanged = [this] { hooks.add ("versions"); };
            processor.onDirtyChanged = [this] { hooks.add ("dirty"); };
        }

        void set (int slot, int value)
        {
            auto* p = processor.slotParameters[(size_t) slot];
            p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
        }

        float value (int slot) const { return processor.slotParameters[(size_t) slot]->getRealValue(); }

        std::vector<Bytes> block (std::initializer_list<juce::MidiMessage> in = {})
        {
            juce::AudioBuffer<float> audio (0, 64);
            juce::MidiBuffer midi;
            for (const auto& m : in)
                midi.addEvent (m, 0);
            processor.processBlock (audio, midi);

            std::vector<Bytes> out;
            for (const auto& e : eventsOf (midi))
                if ((e.bytes[0] & 0xf0) == 0xb0 && e.bytes[0] != 0xb0 + 15)   // the synth's channel only
                    out.push_back (e.bytes);
            return out;
        }

        void addVersions (const juce::String& presetId, std::vector<Parameters::ModifiedSnapshot> versions,
                          std::optional<juce::String> active)
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            const auto key = Parameters::ParametersState::keyFor ("s", presetId);
            processor.parametersState.modifieds[key] = std::move (versions);
            if (active)
                processor.parametersState.activeModifieds[key] = *active;
        }

        Parameters::Mode mode() const { return processor.parametersMode(); }

        PackFolder folder;
        TavorinAudioProcessor processor;
        juce::StringArray hooks;
    };

    Parameters::ModifiedSnapshot version (const juce::String& id, std::vector<std::pair<juce::String, int>> values)
    {
        return { id, "Version " + id, std::move (values) };
    }
}

TEST (ParameterVersions, SelectingAPresetDecidesTheModeFourWays)
{
    VersionsFixture f;
    f.addVersions ("stored", { version ("a", { { "Amp::Level", 10 } }) }, juce::String());
    f.addVersions ("active", { version ("a", { { "Amp::Level", 11 } }), version ("b", { { "Amp::Level", 12 } }) },
                   juce::String ("b"));
    f.addVersions ("none-active", { version ("a", { { "Amp::Level", 13 } }) }, std::nullopt);

    // A version active: modified, its values sent.
    f.processor.onPresetSelected ("s", "active");
    EXPECT_EQ (f.mode(), Parameters::Mode::Modified);
    EXPECT_FLOAT_EQ (f.value (0), 12.0f);
    EXPECT_EQ (f.block(), (std::vector<Bytes> { { 0xb1, 7, 12 } }));
    EXPECT_EQ (f.processor.currentKey, "s:active");

    // Versions but none active: modified, nothing sent, values kept.
    f.set (1, 50);
    f.block();
    f.processor.onPresetSelected ("s", "none-active");
    EXPECT_EQ (f.mode(), Parameters::Mode::Modified);
    EXPECT_FLOAT_EQ (f.value (0), 12.0f);
    EXPECT_FLOAT_EQ (f.value (1), 50.0f);
    EXPECT_TRUE (f.block().empty());

    // Edits there are sent but recorded nowhere.
    f.processor.dirty = false;
    f.set (0, 99);
    EXPECT_EQ (f.block(), (std::vector<Bytes> { { 0xb1, 7, 99 } }));
    EXPECT_FALSE (f.processor.dirty.load());
    EXPECT_EQ (f.processor.parametersState.modifieds["s:none-active"][0].values[0].second, 13);

    // The preset as stored chosen earlier: default, reset silently.
    f.processor.onPresetSelected ("s", "stored");
    EXPECT_EQ (f.mode(), Parameters::Mode::Default);
    EXPECT_FLOAT_EQ (f.value (0), 64.0f);
    EXPECT_FLOAT_EQ (f.value (1), 100.0f);
    EXPECT_TRUE (f.block().empty());

    // No versions: default, and reset again although already default.
    f.set (0, 5);
    f.processor.onPresetSelected ("s", "plain");
    EXPECT_EQ (f.mode(), Parameters::Mode::Default);
    EXPECT_FLOAT_EQ (f.value (0), 64.0f);
    EXPECT_TRUE (f.block().empty());
}

TEST (ParameterVersions, ANewPresetIdIsSavedAndTheSameOneIsNot)
{
    VersionsFixture f;
    f.processor.onPresetSelected ("s", "p1");
    EXPECT_EQ (Tavorin::Prefs::load (Tavorin::Prefs::lastPresetIdName), "p1");
    EXPECT_EQ (f.processor.pluginState.lastPresetId, "p1");

    Tavorin::Prefs::save (Tavorin::Prefs::lastPresetIdName, "elsewhere");
    f.set (0, 3);
    f.processor.onPresetSelected ("s", "p1");
    EXPECT_EQ (Tavorin::Prefs::load (Tavorin::Prefs::lastPresetIdName), "elsewhere");
    EXPECT_FLOAT_EQ (f.value (0), 64.0f) << "the mode is still decided and the reset done again";
    EXPECT_EQ (f.hooks, (juce::StringArray { "versions", "versions" }));
}

TEST (ParameterVersions, ModifiedModeOnAPresetWithoutVersionsMakesVersionOneAndRaisesHooksInOrder)
{
    VersionsFixture f;
    f.processor.onPresetSelected ("s", "p");
    f.hooks.clear();

    f.processor.setParametersMode (Parameters::Mode::Modified);
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode", "dirty", "versions" }));
    const auto& list = f.processor.parametersState.modifieds["s:p"];
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].name, "Version 1");
    EXPECT_TRUE (list[0].values.empty());
    EXPECT_EQ (f.processor.parametersState.activeModifieds["s:p"], list[0].id);
    EXPECT_FALSE (f.processor.bridge.suppressed.load());

    f.hooks.clear();
    f.processor.setParametersMode (Parameters::Mode::Modified);
    EXPECT_TRUE (f.hooks.isEmpty()) << "the same mode again does nothing";

    f.processor.setParametersMode (Parameters::Mode::Default);
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode" }));
    EXPECT_TRUE (f.processor.bridge.suppressed.load());
}

TEST (ParameterVersions, BeforeAnySelectionNothingIsRecordedOrMade)
{
    VersionsFixture f;
    f.processor.setParametersMode (Parameters::Mode::Modified);
    f.set (0, 9);
    EXPECT_TRUE (f.processor.parametersState.modifieds.empty());
    EXPECT_FALSE (f.processor.dirty.load());
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode" }));
}

TEST (ParameterVersions, EditsAreRecordedAndSentAndValuesFromTheSynthOnlyRecorded)
{
    VersionsFixture f;
    f.addVersions ("p", {}, std::nullopt);
    f.processor.onPresetSelected ("s", "p");   // no versions: default
    f.processor.setParametersMode (Parameters::Mode::Modified);
    f.hooks.clear();
    f.processor.dirty = false;

    f.set (0, 20);
    EXPECT_EQ (f.block(), (std::vector<Bytes> { { 0xb1, 7, 20 } }));
    EXPECT_EQ (f.hooks, (juce::StringArray { "dirty" }));

    // CC 74 from the synth sets the cutoff: recorded, not sent back.
    f.block ({ juce::MidiMessage::controllerEvent (5, 74, 33) });
    EXPECT_FLOAT_EQ (f.value (1), 33.0f);
    EXPECT_TRUE (f.block().empty());

    // The shadow of Env::Attack goes to the synth like a slot.
    auto* attack = f.processor.parameterRegistry.find ("Env::Attack");
    ASSERT_NE (attack, nullptr);
    attack->setValueNotifyingHost (attack->convertTo0to1 (7.0f));
    EXPECT_EQ (f.block(), (std::vector<Bytes> { { 0xb1, 73, 7 } }));

    const auto& values = f.processor.parametersState.modifieds["s:p"][0].values;
    EXPECT_EQ (values, (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 20 }, { "Filter::Cutoff", 33 }, { "Env::Attack", 7 } }));
}

TEST (ParameterVersions, ChoosingAVersionResetsThenSendsIt)
{
    VersionsFixture f;
    f.addVersions ("p", { version ("a", { { "Filter::Cutoff", 1 } }), version ("b", { { "Amp::Level", 2 } }) }, juce::String ("a"));
    f.processor.onPresetSelected ("s", "p");
    f.block();
    f.hooks.clear();

    f.processor.setActiveModifiedForCurrentPreset ("missing");
    EXPECT_TRUE (f.hooks.isEmpty());
    EXPECT_EQ (f.processor.parametersState.activeModifieds["s:p"], "a");

    f.processor.setActiveModifiedForCurrentPreset ("b");
    EXPECT_FLOAT_EQ (f.value (0), 2.0f);
    EXPECT_FLOAT_EQ (f.value (1), 100.0f) << "silently reset";
    EXPECT_EQ (f.block(), (std::vector<Bytes> { { 0xb1, 7, 2 } }));
    EXPECT_EQ (f.hooks, (juce::StringArray { "versions" }));

    f.hooks.clear();
    f.processor.resetCurrentPresetToOriginal();
    EXPECT_EQ (f.mode(), Parameters::Mode::Default);
    EXPECT_EQ (f.processor.parametersState.activeModifieds["s:p"], "");
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode", "versions" }));
    EXPECT_FLOAT_EQ (f.value (0), 64.0f);

    f.processor.onPresetSelected ("s", "p");
    EXPECT_EQ (f.mode(), Parameters::Mode::Default) << "the preset as stored stays chosen";
}

TEST (ParameterVersions, ThrottledEditsReachTheSynthAtTheNextTickWithTheLastValue)
{
    VersionsFixture f (true);
    ASSERT_EQ (f.processor.throttleIntervalMs.load(), 5);
    f.processor.onPresetSelected ("s", "p");
    f.processor.setParametersMode (Parameters::Mode::Modified);

    for (int v = 1; v <= 5; ++v)
        f.set (0, v);
    EXPECT_TRUE (f.block().empty());

    std::vector<Bytes> sent;
    EXPECT_TRUE (runMessageLoopUntil ([&] { for (auto& m : f.block()) sent.push_back (m); return ! sent.empty(); }));
    EXPECT_EQ (sent, (std::vector<Bytes> { { 0xb1, 7, 5 } }));
}

TEST (ParameterVersions, ALentStoreKeepsTheVersionsOfASynthWithAnActiveConfiguration)
{
    VersionsFixture f;
    DataStore store;
    Synthesizer synth ("Test Synth", "Test Maker");
    synth.id = "s";
    synth.configurations[0].modifieds["p"] = { version ("x", { { "Amp::Level", 40 } }) };
    synth.configurations[0].activeModifiedIds["p"] = "x";
    store.synths.push_back (synth);
    Synthesizer other ("Other", "Maker");
    other.id = "t";
    other.activeConfigurationId = {};
    store.synths.push_back (other);

    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        f.processor.dataStore = &store;
    }

    f.processor.onPresetSelected ("s", "p");
    EXPECT_FLOAT_EQ (f.value (0), 40.0f);
    EXPECT_EQ (f.processor.parametersState.activeModifieds["s:p"], "x") << "copied into the processor's record";

    // An edit on a host thread is recorded on the message thread, in order.
    std::thread host ([&] { f.set (0, 41); f.set (0, 42); f.set (1, 7); });
    host.join();
    EXPECT_EQ (store.synths[0].configurations[0].modifieds["p"][0].values[0].second, 40);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return store.synths[0].configurations[0].modifieds["p"][0].values.size() == 2; }));
    EXPECT_EQ (store.synths[0].configurations[0].modifieds["p"][0].values,
               (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 42 }, { "Filter::Cutoff", 7 } }));
    EXPECT_TRUE (f.processor.parametersState.modifieds.empty());

    // A synth without an active configuration keeps them in the processor.
    f.processor.onPresetSelected ("t", "q");
    f.processor.setParametersMode (Parameters::Mode::Modified);
    EXPECT_EQ (f.processor.parametersState.modifieds.count ("t:q"), 1u);

    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        f.processor.dataStore = nullptr;
    }
}

TEST (ParameterVersions, NextNameCountsTheKeysVersions)
{
    VersionsFixture f;
    f.addVersions ("p", { { "a", "Version 2", {} }, { "b", "Modified 5", {} }, { "c", "My take", {} } }, std::nullopt);
    Tavorin::ScopedPiLock lock (f.processor.stateMutex);
    EXPECT_EQ (f.processor.nextDefaultModifiedNameFor ("s:p"), "Version 6");
    EXPECT_EQ (f.processor.nextDefaultModifiedNameFor ("s:other"), "Version 1");
}

TEST (ParameterVersions, SelectionHooksComeInOrderAndHostThreadHooksRunOnTheMessageThread)
{
    VersionsFixture f;
    f.addVersions ("active", { version ("a", { { "Amp::Level", 11 } }) }, juce::String ("a"));

    f.processor.onPresetSelected ("s", "active");
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode", "versions" })) << "the version's own values change nothing";

    f.hooks.clear();
    f.processor.onPresetSelected ("s", "plain");
    EXPECT_EQ (f.hooks, (juce::StringArray { "mode", "versions" }));

    // The first edit of a preset without versions, made on a host thread.
    f.processor.setParametersMode (Parameters::Mode::Modified);
    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        f.processor.parametersState.modifieds.erase ("s:plain");
    }
    f.processor.dirty = false;
    f.hooks.clear();
    bool onMessageThread = false;
    f.processor.onDirtyChanged = [&]
    {
        f.hooks.add ("dirty");
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    std::thread host ([&] { f.set (0, 3); });
    host.join();
    EXPECT_TRUE (f.hooks.isEmpty());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return f.hooks.size() == 2; }));
    EXPECT_EQ (f.hooks, (juce::StringArray { "dirty", "versions" }));
    EXPECT_TRUE (onMessageThread);
}

TEST (ParameterVersions, TheFirstLentStoreTakesTheVersionsKeptWithoutOneAndResendsTheLastPreset)
{
    VersionsFixture f;
    f.addVersions ("p", { version ("a", { { "Amp::Level", 20 } }), version ("b", { { "Amp::Level", 30 } }) }, juce::String ("b"));
    f.addVersions ("gone", { version ("g", {}) }, std::nullopt);
    // Another preset is current; the instance's record names "p", as a restored state does.
    f.processor.onPresetSelected ("s", "gone");
    ASSERT_EQ (f.mode(), Parameters::Mode::Modified);
    f.set (0, 5);
    f.processor.deliverHandedOverEdits();
    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        f.processor.pluginState.lastPresetId = "p";
    }

    DataStore store;
    Synthesizer synth ("Test Synth", "Test Maker");
    synth.id = "s";
    synth.configurations[0].modifieds["p"] = { version ("a", { { "Amp::Level", 1 } }), version ("y", {}) };
    store.synths.push_back (synth);

    f.processor.setDataStore (&store);
    const auto& stored = store.synths[0].configurations[0].modifieds["p"];
    ASSERT_EQ (stored.size(), 3u);
    EXPECT_EQ (stored[0].values, (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 20 } })) << "the instance's copy wins";
    EXPECT_EQ (stored[1].id, "y");
    EXPECT_EQ (stored[2].id, "b");
    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        EXPECT_EQ (f.processor.parametersState.modifieds.count ("s:p"), 0u);
        EXPECT_EQ (f.processor.parametersState.modifieds.count ("s:gone"), 0u);
        EXPECT_EQ (f.processor.currentKey, "s:p");
        EXPECT_EQ (f.processor.pluginState.activeConfigurationId, synth.activeConfigurationId);
    }
    EXPECT_FLOAT_EQ (f.value (0), 30.0f) << "the active version is sent again";

    // Only the first store after none takes anything over.
    f.addVersions ("later", { version ("l", {}) }, std::nullopt);
    f.processor.setDataStore (&store);
    {
        Tavorin::ScopedPiLock lock (f.processor.stateMutex);
        EXPECT_EQ (f.processor.parametersState.modifieds.count ("s:later"), 1u);
    }
    f.processor.setDataStore (nullptr);
}
