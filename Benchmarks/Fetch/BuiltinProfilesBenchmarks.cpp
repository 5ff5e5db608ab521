// The cost of the built-in profile table: the one-time parse of all profiles,
// and the lookups made on every preset selection.
#include "Fetch/BuiltinProfiles.h"

#include <benchmark/benchmark.h>

namespace
{
    // What the first use pays: every embedded text through the profile reader.
    void parseEveryBuiltinProfile (benchmark::State& state)
    {
        const auto& entries = Fetch::BuiltinProfiles::entries();
        for (auto _ : state)
        {
            int parsed = 0;
            for (const auto& entry : entries)
            {
                Fetch::DeviceProfile profile;
                juce::String error;
                parsed += Fetch::DeviceProfile::fromJSONText (entry.json, profile, error) ? 1 : 0;
            }
            benchmark::DoNotOptimize (parsed);
        }
        state.SetItemsProcessed (state.iterations() * (int64_t) entries.size());
    }
    BENCHMARK (parseEveryBuiltinProfile)->Unit (benchmark::kMillisecond);

    // A preset selection with a stored profile id (the last in sorted order).
    void recallWithStoredId (benchmark::State& state)
    {
        const auto id = Fetch::BuiltinProfiles::all().back().id;
        for (auto _ : state)
            benchmark::DoNotOptimize (Fetch::BuiltinProfiles::recallsByProgramChange (id, {}, {}));
    }
    BENCHMARK (recallWithStoredId);

    // A preset selection without a stored id: the suggestion walks the patterns.
    void recallBySuggestion (benchmark::State& state)
    {
        Fetch::BuiltinProfiles::all();
        for (auto _ : state)
            benchmark::DoNotOptimize (Fetch::BuiltinProfiles::recallsByProgramChange ({}, "M50", "Korg"));
    }
    BENCHMARK (recallBySuggestion);
}
