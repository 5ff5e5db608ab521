// What the window's versions answers cost with a large synth: painting one
// screen of the preset table, whose versions column asks the processor for every
// row's versions under the state lock (2,000 presets with three versions each),
// and handing the current preset's versions to the header bar.
#include "Editor/MainLayout.h"
#include "Editor/ParametersPageActions.h"
#include "Plugin/PluginProcessor.h"
#include "Services/News.h"
#include "Store/DataStore.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int presetCount = 2000;
    constexpr int versionsPerPreset = 3;

    struct Rig
    {
        TavorinLookAndFeel lf;
        DataStore store;
        TavorinAudioProcessor processor;
        std::unique_ptr<MainLayout> layout;
        std::unique_ptr<ParametersPageActions> actions;
        juce::String synthId;

        Rig()
        {
            auto settings = News::settings();
            settings.addressOverride = "off";   // a benchmark downloads nothing
            News::setSettings (settings);

            synthId = store.addSynthesizer ("Big", "Acme");
            const auto bankId = store.addBank (synthId, "A", 0, 0);
            auto* config = store.findSynth (synthId)->activeConfiguration();
            for (int i = 0; i < presetCount; ++i)
            {
                Preset p;
                p.id = "p" + juce::String (i);
                p.nr = i % 128;
                p.name = "Preset " + juce::String (i);
                p.bankId = bankId;
                p.synthId = synthId;
                config->presets.push_back (p);
                auto& versions = config->modifieds[p.id];
                for (int v = 0; v < versionsPerPreset; ++v)
                    versions.push_back ({ p.id + "v" + juce::String (v), "Version " + juce::String (v + 1),
                                          { { "Amp::Level", v } } });
            }
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = &store;
                processor.pluginState.selectedSynthId = synthId;
            }
            layout = std::make_unique<MainLayout> (store, processor.midiEngine, &processor.parameterRegistry);
            layout->setLookAndFeel (&lf);
            layout->setSize (1024, 640);
            actions = std::make_unique<ParametersPageActions> (processor, *layout, store);
            actions->install();
            layout->selectSynth (synthId);
            processor.onPresetSelected (synthId, "p1000");
        }

        ~Rig()
        {
            actions.reset();
            layout->setLookAndFeel (nullptr);
            layout.reset();
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            processor.dataStore = nullptr;
        }
    };

    void BM_PresetTablePaintWithVersions (benchmark::State& state)
    {
        Rig rig;
        auto& table = rig.layout->presetTable;
        juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
        juce::Graphics g (image);
        for (auto _ : state)
            table.paintEntireComponent (g, false);
        state.counters["rows"] = (double) table.getNumRows();
    }
    BENCHMARK (BM_PresetTablePaintWithVersions)->Unit (benchmark::kMicrosecond);

    void BM_PresetVersionsOfOneRow (benchmark::State& state)
    {
        Rig rig;
        int i = 0;
        juce::String active;
        for (auto _ : state)
        {
            auto versions = rig.actions->versions.versionsOf ("p" + juce::String (i), active);
            benchmark::DoNotOptimize (versions);
            i = (i + 1) % presetCount;
        }
    }
    BENCHMARK (BM_PresetVersionsOfOneRow);

    void BM_PushVersionsToHeaderBar (benchmark::State& state)
    {
        Rig rig;
        for (auto _ : state)
            rig.actions->pushToUi();
    }
    BENCHMARK (BM_PushVersionsToHeaderBar);
}
