// A main window without the editor around it, answered by the editor's
// Parameters page actions: a library on disk with synth "Alpha" (three
// presets in bank A at 2/5, a CC list on MIDI channel 2), the window's store
// lent to a real processor, the preset selection wired to the processor and
// its hooks to the header bar, as the editor wires them.
#pragma once

#include "Editor/MainLayout.h"
#include "Editor/ParametersPageActions.h"
#include "Editor/Support/MainLayoutRig.h"
#include "Plugin/ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "Support/MidiCapture.h"

#include <memory>

namespace Tavorin::Testing
{
    // The list of the rig's synth.
    inline Parameters::SynthConfig alphaList() { return levelList(); }

    class ParametersPageRig : public UiTest
    {
    protected:
        void SetUp() override
        {
            UiTest::SetUp();
            folder.createDirectory();
            store.loadFromFolder (folder, DataStore::LoadMode::Full);
            synthId = store.addSynthesizer ("  Alpha ", "Acme");
            const auto bankId = store.addBank (synthId, "A", 2, 5);
            for (int i = 0; i < 3; ++i)
            {
                Preset p;
                p.name = "Preset " + juce::String (i + 1);
                p.nr = 10 + i;
                p.bankId = bankId;
                presetIds.push_back (store.addPreset (synthId, p));
            }
            store.setParameters (synthId, listForSetUp());
            store.saveAll();

            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = &store;
                processor.pluginState.storageFolder = folder.getFullPathName();
                processor.pluginState.selectedSynthId = synthId;
            }
            processor.reloadParameterTree();
            processor.prepareToPlay (48000.0, 512);

            layout = std::make_unique<MainLayout> (store, processor.midiEngine, &processor.parameterRegistry);
            layout->setLookAndFeel (lookAndFeel.get());
            layout->setSize (1024, 640);
            layout->filter.synthId = synthId;
            layout->onPresetSelected = [this] (juce::String synth, juce::String preset) {
                processor.onPresetSelected (synth, preset);
            };
            // The editor's answer for the selected synth.
            layout->onSynthParametersChanged = [this] (juce::String) { processor.reloadParameterTree(); };
            actions = std::make_unique<ParametersPageActions> (processor, *layout, store);
            actions->install();
            layout->refreshAll();
            layout->showPage (TopBar::Page::Parameters);

            auto follow = [this] {
                ++hookCalls;
                if (actions != nullptr)
                    actions->pushToUi();
            };
            processor.onModeChanged = follow;
            processor.onVersionsChanged = follow;
            processor.onDirtyChanged = follow;
            actions->pushToUi();
        }

        void TearDown() override
        {
            processor.onModeChanged = nullptr;
            processor.onVersionsChanged = nullptr;
            processor.onDirtyChanged = nullptr;
            actions.reset();
            if (layout != nullptr)
                layout->setLookAndFeel (nullptr);
            layout.reset();
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = nullptr;
            }
            UiTest::TearDown();
        }

        // The list the synth starts with; a fixture may give another.
        virtual Parameters::SynthConfig listForSetUp() { return alphaList(); }

        ParametersHeaderBar& header() { return layout->parametersPanel.header; }
        ParametersPanel& page() { return layout->parametersPanel; }

        void select (int preset) { layout->selectPreset (presetIds[(size_t) preset]); }

        juce::String key (int preset) const { return synthId + ":" + presetIds[(size_t) preset]; }

        juce::RangedAudioParameter& parameter (const juce::String& id)
        {
            auto* p = processor.parameterRegistry.find (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        void set (const juce::String& id, int value)
        {
            auto& p = parameter (id);
            p.setValueNotifyingHost (p.convertTo0to1 ((float) value));
        }

        int value (const juce::String& id)
        {
            auto& p = parameter (id);
            return juce::roundToInt (p.convertFrom0to1 (p.getValue()));
        }

        // The preset key's versions as (name, values) pairs; empty without a list.
        Parameters::ParametersState::Versions versionsOf (int preset)
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            const auto* list = processor.modifiedsFor (key (preset));
            return list != nullptr ? *list : Parameters::ParametersState::Versions {};
        }

        bool hasList (int preset)
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            return processor.modifiedsFor (key (preset)) != nullptr;
        }

        juce::String activeOf (int preset)
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            return processor.activeSnapshotIdFor (key (preset));
        }

        // The MIDI one audio block sends.
        std::vector<TimedBytes> block()
        {
            juce::AudioBuffer<float> audio (0, 512);
            juce::MidiBuffer midi;
            processor.processBlock (audio, midi);
            return eventsOf (midi);
        }

        UserSandbox user;
        juce::File folder = user.home / "Library";
        DataStore store;
        TavorinAudioProcessor processor;
        juce::String synthId;
        std::vector<juce::String> presetIds;
        std::unique_ptr<MainLayout> layout;
        std::unique_ptr<ParametersPageActions> actions;
        int hookCalls = 0;
    };
}
