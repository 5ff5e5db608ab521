// Costs of backups over a library of 50 synthesizers with 128 presets each (and
// of the automatic backup at 2,000 presets each): the housekeeping pass's
// automatic backup when a data file changed (every file copied and flushed,
// metadata with its counts, retention of 20), the check that skips an unchanged
// library, the Backups tab's quick listing, and a whole restore.
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Store/BackupManager.h"
#include "Store/UserFolders.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int synthCount = 50;
constexpr int defaultPresetsPerSynth = 128;

class LibraryFolder
{
public:
    explicit LibraryFolder (int presetsPerSynth = defaultPresetsPerSynth)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tavorin-bench-backups-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        LibraryData data;
        for (int i = 0; i < synthCount; ++i)
        {
            Synthesizer synth ("Synth " + juce::String (i), "Maker");
            synth.id = "synth" + juce::String (i);
            auto& configuration = synth.configurations.front();
            Bank bank;
            bank.id = "bank-a";
            bank.name = "A";
            configuration.banks.push_back (bank);
            for (int p = 0; p < presetsPerSynth; ++p)
            {
                Preset preset;
                preset.id = synth.id + "-" + juce::String (p);
                preset.nr = p;
                preset.name = "Preset " + juce::String (p);
                preset.bankId = bank.id;
                preset.synthId = synth.id;
                configuration.presets.push_back (preset);
            }
            SynthPackFile { root }.save (synth, nullptr, true, 1, nullptr);
            data.synths.push_back ({ synth.id, synth.name, synth.manufacturer });
        }
        LibraryFile::inFolder (root).save (data, 1, nullptr);
    }

    ~LibraryFolder() { root.deleteRecursively(); }

    // A save since the last backup, so the automatic backup is due.
    void touchOnePack() const
    {
        Tavorin::UserFolders::setModificationTimeMs (root.getChildFile ("synths/synth7.json"),
                                                     juce::Time::currentTimeMillis() + 1000);
    }

    const juce::File root;
};

// Keeps the skip line of every iteration out of the report.
class QuietLog : public juce::Logger
{
public:
    QuietLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger (previous); }

private:
    void logMessage (const juce::String&) override {}
    juce::Logger* previous;
};
}

static void automaticBackups (benchmark::State& state, int presetsPerSynth)
{
    LibraryFolder library (presetsPerSynth);
    const BackupManager manager (library.root, BackupManager::automaticIntervalSeconds);
    juce::int64 bytes = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        library.touchOnePack();
        state.ResumeTiming();

        const auto made = manager.createBackup (BackupManager::Automatic, {});
        if (made == juce::File())
            state.SkipWithError ("no backup made");
        bytes = (juce::int64) juce::JSON::parse (made.getChildFile (BackupManager::metaFileName))["sizeBytes"];
    }
    state.counters["bytes"] = (double) bytes;
}

static void BM_AutomaticBackupOf50Synths (benchmark::State& state)
{
    automaticBackups (state, defaultPresetsPerSynth);
}
BENCHMARK (BM_AutomaticBackupOf50Synths)->Unit (benchmark::kMillisecond)->Iterations (30);

// The counts in the metadata come from the pack headers, not from parsing 50 packs of ~0.7 MB.
static void BM_AutomaticBackupOf50SynthsOf2000Presets (benchmark::State& state)
{
    automaticBackups (state, 2000);
}
BENCHMARK (BM_AutomaticBackupOf50SynthsOf2000Presets)->Unit (benchmark::kMillisecond)->Iterations (10);

static void BM_AutomaticBackupSkippedWhenNothingChanged (benchmark::State& state)
{
    LibraryFolder library;
    const BackupManager manager (library.root, BackupManager::automaticIntervalSeconds);
    manager.createBackup (BackupManager::Automatic, {});
    QuietLog quiet;

    for (auto _ : state)
        benchmark::DoNotOptimize (manager.createBackup (BackupManager::Automatic, {}));
}
BENCHMARK (BM_AutomaticBackupSkippedWhenNothingChanged)->Unit (benchmark::kMicrosecond);

static void BM_QuickListingOf20Backups (benchmark::State& state)
{
    LibraryFolder library;
    const BackupManager manager (library.root, 0);
    for (int i = 0; i < BackupManager::retainedBackups; ++i)
        manager.createBackup (BackupManager::Offline, {});

    for (auto _ : state)
        benchmark::DoNotOptimize (manager.listBackups (BackupManager::Quick));
}
BENCHMARK (BM_QuickListingOf20Backups)->Unit (benchmark::kMicrosecond);

static void BM_RestoreOf50Synths (benchmark::State& state)
{
    LibraryFolder library;
    const BackupManager manager (library.root, 0);
    const auto backup = manager.createBackup (BackupManager::Offline, {});

    for (auto _ : state)
        if (manager.restore (backup.getFileName()) != BackupManager::Restored)
            state.SkipWithError ("restore failed");
}
BENCHMARK (BM_RestoreOf50Synths)->Unit (benchmark::kMillisecond)->Iterations (10);
