// A processor with a lent store whose synth has a list, a preset chosen and
// edits going to the synth, and the controllers one audio block sends.
#pragma once

#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "Support/TempFolder.h"

#include <optional>
#include <utility>
#include <vector>

namespace Tavorin::Testing
{
    struct ProcessorRig
    {
        // A store of its own with one synth "Alpha" that has the list.
        explicit ProcessorRig (Parameters::SynthConfig list) : ownStore (std::in_place), store (*ownStore)
        {
            synthId = store.addSynthesizer ("Alpha", "Acme");
            store.parameters[synthId] = std::move (list);
            start();
        }

        // The caller's store, whose synth already has its list.
        ProcessorRig (DataStore& lent, const juce::String& id) : store (lent), synthId (id) { start(); }

        ~ProcessorRig()
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            processor.dataStore = nullptr;
        }

        // The controller messages of one block.
        std::vector<std::pair<int, int>> block()
        {
            juce::AudioBuffer<float> audio (0, 512);
            juce::MidiBuffer midi;
            processor.processBlock (audio, midi);
            std::vector<std::pair<int, int>> out;
            for (const auto metadata : midi)
                if (const auto m = metadata.getMessage(); m.isController())
                    out.push_back ({ m.getControllerNumber(), m.getControllerValue() });
            return out;
        }

        TempFolder storage;
        std::optional<DataStore> ownStore;
        DataStore& store;
        juce::String synthId;
        TavorinAudioProcessor processor;

    private:
        void start()
        {
            store.parameters[synthId].throttleEnabled = false;
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = &store;
                processor.pluginState.storageFolder = storage.get().getFullPathName();
                processor.pluginState.selectedSynthId = synthId;
            }
            processor.reloadParameterTree();
            processor.prepareToPlay (48000.0, 512);
            processor.onPresetSelected (synthId, "p");
            processor.setParametersMode (Parameters::Mode::Modified);
        }
    };
}
