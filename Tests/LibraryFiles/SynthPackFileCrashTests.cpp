// A writer killed at random moments while it rewrites one pack file never leaves
// a pack that fails to read as verified: the reader sees one whole generation.
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr int presetsPerPack = 6000; // a little over one 1 MiB block of canonical text
constexpr int killRounds = 16;
const juce::String synthId = "crash0synth";

Synthesizer generation (int number)
{
    Synthesizer synth ("Crash", "Test");
    synth.id = synthId;
    auto& presets = synth.configurations[0].presets;
    presets.reserve (presetsPerPack);
    for (int i = 0; i < presetsPerPack; ++i)
    {
        Preset preset;
        preset.id = "p" + juce::String (i);
        preset.nr = i % 128;
        preset.name = "Generation " + juce::String (number);
        preset.notes = "padding to make the file cross a block boundary";
        presets.push_back (std::move (preset));
    }
    return synth;
}

// The generation every preset of the pack names, or -1 for a mix.
int generationOf (const Synthesizer& synth)
{
    auto& presets = synth.presets();
    if ((int) presets.size() != presetsPerPack)
        return -1;

    auto name = presets.front().name;
    for (auto& preset : presets)
        if (preset.name != name)
            return -1;
    return name.fromFirstOccurrenceOf ("Generation ", false, false).getIntValue();
}
}

TAVORIN_TEST_CHILD ("libfiles-pack-rewriter")
{
    juce::File folder (args[0]);
    Tavorin::SaveJournal journal (folder);
    SynthPackFile pack { folder };

    for (int number = args[1].getIntValue();; ++number)
        if (! pack.save (generation (number), nullptr, true, number, &journal))
            return 1;
}

TEST (SynthPackFileCrash, KilledWriterLeavesAWholeGeneration)
{
    Tavorin::Testing::TempFolder temp;
    SynthPackFile pack { temp.get() };
    ASSERT_TRUE (pack.save (generation (0), nullptr, true, 0, nullptr));

    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> killAfterMs (5, 250);
    int lastGeneration = 0;
    int changed = 0;

    for (int round = 0; round < killRounds; ++round)
    {
        juce::ChildProcess writer;
        ASSERT_TRUE (writer.start (Tavorin::Testing::childCommand ("libfiles-pack-rewriter",
                                                                   { temp.get().getFullPathName(),
                                                                     juce::String ((round + 1) * 100000) }),
                                   0));
        juce::Thread::sleep (killAfterMs (random));
        ASSERT_TRUE (writer.isRunning()) << "the writer stopped by itself in round " << round;
        writer.kill();
        writer.waitForProcessToFinish (10000);

        Synthesizer synth;
        Parameters::SynthConfig config;
        int revision = -1;
        ASSERT_TRUE (pack.load (synthId, synth, config, &revision)) << "round " << round;

        const auto number = generationOf (synth);
        ASSERT_GE (number, 0) << "mixed content in round " << round;
        EXPECT_EQ (revision, number);
        EXPECT_TRUE (number == lastGeneration || number >= (round + 1) * 100000) << number;
        changed += number != lastGeneration ? 1 : 0;
        lastGeneration = number;

        // Temporary files of interrupted writes may stay behind; they never replace the target.
        for (auto& leftover : temp.get().getChildFile ("synths").findChildFiles (juce::File::findFiles, false, "*.tmp"))
            leftover.deleteFile();
    }

    EXPECT_GT (changed, 0) << "no rewrite finished in any round";
}
