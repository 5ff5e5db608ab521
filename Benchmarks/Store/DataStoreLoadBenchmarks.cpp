// Cost of a window's first load of a large library (50 synths of 2,000 presets):
// the headers-only load that reads "library.json" and refreshes the published
// export, and the first ensureSynthLoaded that reads, verifies and parses one
// pack file and publishes that synth's export document.
#include "Store/DataStore.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    constexpr int librarySynths = 50;
    constexpr int bankCount = 16;
    constexpr int presetsInBank = 125; // 2,000 presets per synth

    // Written once through the store's own saves, loaded by every iteration.
    struct SavedLibrary
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tavorin-bench-load-" + juce::Uuid().toString());
        juce::String firstSynthId;

        SavedLibrary()
        {
            DataStore store;
            store.loadFromFolder (folder, DataStore::LoadMode::Full);
            const auto lead = store.addCategory ("Lead");
            for (int s = 0; s < librarySynths; ++s)
            {
                const auto synthId = store.addSynthesizer ("Synth " + juce::String (s), "Maker");
                auto& configuration = *store.findSynth (synthId)->activeConfiguration();
                for (int b = 0; b < bankCount; ++b)
                {
                    configuration.banks.push_back ({ juce::Uuid().toString(), "Bank " + juce::String (b), 0, b });
                    for (int p = 0; p < presetsInBank; ++p)
                    {
                        Preset preset;
                        preset.id = juce::Uuid().toString();
                        preset.nr = p;
                        preset.name = "Sound " + juce::String (b * presetsInBank + p);
                        preset.bankId = configuration.banks.back().id;
                        preset.synthId = synthId;
                        if (p % 3 == 0)
                            preset.categoryIds.push_back (lead);
                        configuration.presets.push_back (std::move (preset));
                    }
                }
                if (firstSynthId.isEmpty())
                    firstSynthId = synthId;
            }
            store.saveAll();
        }

        ~SavedLibrary() { folder.deleteRecursively(); }
    };

    SavedLibrary& savedLibrary()
    {
        static SavedLibrary library;
        return library;
    }
}

static void BM_LoadHeadersOnly50Synths (benchmark::State& state)
{
    auto& library = savedLibrary();
    for (auto _ : state)
    {
        DataStore store;
        if (! store.loadFromFolder (library.folder, DataStore::LoadMode::HeadersOnly) || store.synths.size() != librarySynths)
            state.SkipWithError ("the load failed");
    }
}
BENCHMARK (BM_LoadHeadersOnly50Synths)->Unit (benchmark::kMillisecond);

static void BM_FirstEnsureSynthLoaded2000Presets (benchmark::State& state)
{
    auto& library = savedLibrary();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto store = std::make_unique<DataStore>();
        store->loadFromFolder (library.folder, DataStore::LoadMode::HeadersOnly);
        state.ResumeTiming();

        store->ensureSynthLoaded (library.firstSynthId);

        state.PauseTiming();
        if (store->findSynth (library.firstSynthId)->presets().size() != (size_t) (bankCount * presetsInBank))
            state.SkipWithError ("the synth did not load");
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_FirstEnsureSynthLoaded2000Presets)->Unit (benchmark::kMillisecond);

static void BM_LoadFull50Synths (benchmark::State& state)
{
    auto& library = savedLibrary();
    for (auto _ : state)
    {
        DataStore store;
        if (! store.loadFromFolder (library.folder, DataStore::LoadMode::Full))
            state.SkipWithError ("the load failed");
    }
}
BENCHMARK (BM_LoadFull50Synths)->Unit (benchmark::kMillisecond)->Iterations (3);
