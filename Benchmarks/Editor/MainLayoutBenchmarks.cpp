// What the main window costs with a large library: a whole refresh (counts, side
// panel, top and search bars, filter and table) with 50 synths of 2,000 presets
// each, and the filtering one keystroke in the search field causes.
#include "Editor/MainLayout.h"
#include "Plugin/MidiEngine.h"
#include "Store/DataStore.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int synthCount = 50;
    constexpr int presetsPerSynth = 2000;

    struct Library
    {
        DataStore store;

        Library()
        {
            const char* names[] = { "Warm Pad", "Glass Keys", "Deep Bass", "Brass Stab", "Choir", "Sync Lead", "Noise Sweep", "Soft Pad" };
            for (int c = 0; c < 24; ++c)
                store.categories.push_back ({ "c" + juce::String (c), "Category " + juce::String (c), "#6EA8E8" });
            for (int f = 0; f < 8; ++f)
                store.favoriteLists.push_back ({ "f" + juce::String (f), "List " + juce::String (f), "#E0604F" });

            for (int s = 0; s < synthCount; ++s)
            {
                Synthesizer synth;
                synth.id = "s" + juce::String (s);
                synth.name = "Synth " + juce::String (s);
                synth.configurations = { PresetConfiguration::makeMain() };
                auto& config = synth.configurations.front();
                for (int b = 0; b < 16; ++b)
                    config.banks.push_back ({ "b" + juce::String (b), "Bank " + juce::String (b), 0, b });
                for (int i = 0; i < presetsPerSynth; ++i)
                {
                    Preset p;
                    p.id = synth.id + "p" + juce::String (i);
                    p.nr = i % 128;
                    p.name = juce::String (names[i % 8]) + " " + juce::String (i);
                    p.bankId = "b" + juce::String ((i / 128) % 16);
                    p.synthId = synth.id;
                    if (i % 3 == 0)
                        p.categoryIds = { "c" + juce::String (i % 24) };
                    if (i % 7 == 0)
                        p.favoriteListIds = { "f" + juce::String (i % 8) };
                    p.starred = i % 5 == 0;
                    p.disliked = ! p.starred && i % 11 == 0;
                    config.presets.push_back (std::move (p));
                }
                store.loadedSynthIds.insert (synth.id);
                store.synths.push_back (std::move (synth));
            }
        }
    };

    struct Rig
    {
        Rig()
        {
            auto settings = News::settings();
            settings.addressOverride = "off";   // a benchmark downloads nothing
            News::setSettings (settings);
            layout = std::make_unique<MainLayout> (library.store, engine, nullptr);
            layout->setLookAndFeel (&lf);
            layout->setSize (1024, 640);
            layout->selectSynth ("s25");
        }
        ~Rig()
        {
            layout->setLookAndFeel (nullptr);
            layout.reset();
        }

        TavorinLookAndFeel lf;
        Library library;
        MidiEngine engine;
        std::unique_ptr<MainLayout> layout;
    };

    void BM_MainLayoutRefreshAll50x2000 (benchmark::State& state)
    {
        Rig rig;
        for (auto _ : state)
            rig.layout->refreshAll();
        state.counters["listed"] = (double) rig.layout->visiblePresetIds.size();
        state.SetItemsProcessed (state.iterations() * presetsPerSynth);
    }
    BENCHMARK (BM_MainLayoutRefreshAll50x2000)->Unit (benchmark::kMicrosecond);

    void BM_MainLayoutSearchKeystroke2000 (benchmark::State& state)
    {
        Rig rig;
        bool longer = false;
        for (auto _ : state)
        {
            // "pa" -> "pad" and back: what the search bar reports after its debounce.
            rig.layout->searchBar.onSearchChanged (longer ? "pa" : "pad");
            longer = ! longer;
        }
        state.counters["listed"] = (double) rig.layout->visiblePresetIds.size();
    }
    BENCHMARK (BM_MainLayoutSearchKeystroke2000)->Unit (benchmark::kMicrosecond);
}
