// Writing and reading library files through the integrity envelope: a pack of
// 10,000 presets and a 5 MiB payload, beside the parts a write cannot avoid
// (canonical text + hashing, and the two flushes) for comparison.
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int packPresets = 10000;
constexpr size_t payloadBytes = 5 * 1024 * 1024;

struct Folder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tavorin-bench-" + juce::Uuid().toString());
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
};

Synthesizer bigSynth()
{
    Synthesizer synth ("Benchmark", "Tavorin");
    synth.id = "bench0synth";
    auto& main = synth.configurations[0];
    for (int b = 0; b < 80; ++b)
        main.banks.push_back ({ "bank" + juce::String (b), "Bank " + juce::String (b), b / 8, b % 8 });

    main.presets.reserve (packPresets);
    for (int i = 0; i < packPresets; ++i)
    {
        Preset preset;
        preset.id = juce::Uuid().toString();
        preset.nr = i % 128;
        preset.name = "Preset " + juce::String (i) + " Grüße";
        preset.bankId = "bank" + juce::String (i / 128);
        preset.synthId = synth.id;
        preset.categoryIds = { "cat" + juce::String (i % 12) };
        preset.starred = i % 7 == 0;
        preset.notes = i % 3 == 0 ? "A note on this sound" : "";
        main.presets.push_back (std::move (preset));
    }
    return synth;
}

juce::var bigPayload()
{
    // Strings of mixed content adding up to about 5 MiB of canonical text.
    juce::Array<juce::var> items;
    const auto line = juce::String::repeatedString ("0123456789abcdef", 60) + " \"quoted\" \xc3\xa9";
    size_t total = 0;
    while (total < payloadBytes)
    {
        auto entry = new juce::DynamicObject();
        entry->setProperty ("text", line);
        entry->setProperty ("n", (int) items.size());
        entry->setProperty ("x", 0.25 * items.size());
        items.add (juce::var (entry));
        total += (size_t) line.getNumBytesAsUTF8() + 40;
    }
    auto root = new juce::DynamicObject();
    root->setProperty ("items", items);
    return juce::var (root);
}

void PackWrite10kPresets (benchmark::State& state)
{
    Folder f;
    Tavorin::SaveJournal journal (f.folder);
    SynthPackFile pack { f.folder };
    const auto synth = bigSynth();
    int revision = 0;

    for (auto _ : state)
        if (! pack.save (synth, nullptr, true, ++revision, &journal))
            state.SkipWithError ("save failed");

    state.SetBytesProcessed (state.iterations() * pack.fileFor (synth.id).getSize());
}
BENCHMARK (PackWrite10kPresets)->Unit (benchmark::kMillisecond);

void PackRead10kPresets (benchmark::State& state)
{
    Folder f;
    SynthPackFile pack { f.folder };
    const auto synth = bigSynth();
    pack.save (synth, nullptr, true, 1, nullptr);

    for (auto _ : state)
    {
        Synthesizer loaded;
        Parameters::SynthConfig config;
        if (! pack.load (synth.id, loaded, config))
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (loaded);
    }
    state.SetBytesProcessed (state.iterations() * pack.fileFor (synth.id).getSize());
}
BENCHMARK (PackRead10kPresets)->Unit (benchmark::kMillisecond);

void EnvelopeWrite5MiB (benchmark::State& state)
{
    Folder f;
    const auto payload = bigPayload();
    auto target = f.folder.getChildFile ("payload.json");
    int revision = 0;

    for (auto _ : state)
        if (! Tavorin::Integrity::atomicWriteWrapped (target, payload, ++revision, nullptr))
            state.SkipWithError ("write failed");

    state.SetBytesProcessed (state.iterations() * target.getSize());
}
BENCHMARK (EnvelopeWrite5MiB)->Unit (benchmark::kMillisecond);

void EnvelopeRead5MiB (benchmark::State& state)
{
    Folder f;
    auto target = f.folder.getChildFile ("payload.json");
    Tavorin::Integrity::atomicWriteWrapped (target, bigPayload(), 1, nullptr);

    for (auto _ : state)
    {
        juce::var payload;
        int schema = 0;
        if (Tavorin::Integrity::unwrap (target.loadFileAsString(), 1, payload, schema, nullptr) != 0)
            state.SkipWithError ("unwrap failed");
        benchmark::DoNotOptimize (payload);
    }
    state.SetBytesProcessed (state.iterations() * target.getSize());
}
BENCHMARK (EnvelopeRead5MiB)->Unit (benchmark::kMillisecond);

// The floor of a write: canonical text and hashes of the 5 MiB payload.
void CanonicalHash5MiB (benchmark::State& state)
{
    const auto payload = bigPayload();
    for (auto _ : state)
        benchmark::DoNotOptimize (Tavorin::Integrity::merkleRootOf (payload));
}
BENCHMARK (CanonicalHash5MiB)->Unit (benchmark::kMillisecond);

// The other floor: writing the file's bytes and the two flushes (file, folder).
void WriteAndTwoFlushes5MiB (benchmark::State& state)
{
    Folder f;
    auto target = f.folder.getChildFile ("raw.bin");
    std::string bytes (payloadBytes, 'x');

    for (auto _ : state)
    {
        Tavorin::Durability::writeWholeFile (target, bytes.data(), bytes.size());
        Tavorin::Durability::fsyncFile (target);
        Tavorin::Durability::fsyncContainingDir (target);
    }
}
BENCHMARK (WriteAndTwoFlushes5MiB)->Unit (benchmark::kMillisecond);
}
