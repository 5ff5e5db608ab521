// The preset-list CSV of a synth of 10,000 presets: building the export, reading
// it back, and the largest file the import reads (its size limit).
#include "Panels/CsvExporter.h"
#include "Panels/PresetListImport.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int listPresets = 10000;

struct Library
{
    Synthesizer synth { "Benchmark", "Tavorin" };
    std::vector<Category> categories;

    Library()
    {
        auto& main = synth.configurations[0];
        for (int b = 0; b < 80; ++b)
            main.banks.push_back ({ "bank" + juce::String (b), "Bank, " + juce::String (b), b / 8, b % 8 });
        for (int c = 0; c < 12; ++c)
            categories.push_back ({ "cat" + juce::String (c), "Category " + juce::String (c), {} });
        for (int i = 0; i < listPresets; ++i)
        {
            Preset preset;
            preset.nr = i % 128;
            preset.name = "Preset \"" + juce::String (i) + "\" Grüße";
            preset.bankId = "bank" + juce::String (i / 128);
            preset.categoryIds = { "cat" + juce::String (i % 12), "cat" + juce::String ((i + 5) % 12) };
            preset.notes = i % 10 == 0 ? "two\nlines" : "";
            main.presets.push_back (preset);
        }
    }
};

void exportTenThousand (benchmark::State& state)
{
    Library library;
    for (auto _ : state)
        benchmark::DoNotOptimize (CsvExporter::build (library.synth, library.categories));
    state.SetItemsProcessed (state.iterations() * listPresets);
}
BENCHMARK (exportTenThousand)->Unit (benchmark::kMillisecond);

void readTenThousand (benchmark::State& state)
{
    Library library;
    const auto text = CsvExporter::withCrLf (CsvExporter::exportSynth (library.synth, library.categories));
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetListImport::readText (text));
    state.SetItemsProcessed (state.iterations() * listPresets);
    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (readTenThousand)->Unit (benchmark::kMillisecond);

// A file at the size limit, of short rows: the most rows the reader is allowed to hold.
void readAtTheSizeLimit (benchmark::State& state)
{
    juce::MemoryOutputStream out;
    out << "Nr,Name,Bank Name\n";
    int rows = 0;
    while (out.getDataSize() + 40 < (size_t) PresetListImport::maxFileBytes && rows < PresetListImport::maxRows)
    {
        out << juce::String (rows % 128) << ",Preset " << juce::String (rows) << " with a longer name,Bank A\n";
        ++rows;
    }
    const auto text = out.toString();
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetListImport::readText (text));
    state.SetItemsProcessed (state.iterations() * rows);
    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (readAtTheSizeLimit)->Unit (benchmark::kMillisecond);
}
