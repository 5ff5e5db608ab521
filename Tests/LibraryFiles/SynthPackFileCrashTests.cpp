// A writer killed at random moments while it rewrites one pack file never leaves
// a pack that fails to read as verified: the reader sees one whole generation.
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr int presetsPerPack = 6000; // a little over one 1 MiB block of canonical text
constexpr int killRounds = 12;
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

    // Stops once the test's folder is gone, so a writer the test never killed cannot linger.
    for (int number = args[1].getIntValue(); folder.isDirectory(); ++number)
        if (! pack.save (generation (number), nullptr, true, number, &journal))
            return 1;
    return 2;
}

TEST (SynthPackFileCrash, KilledWriterLeavesAWholeGeneration)
{
    Tavorin::Testing::TempFolder temp;
    SynthPackFile pack { temp.get() };
    const auto startMs = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pack.save (generation (0), nullptr, true, 0, nullptr));
    const auto saveMs = (int) (juce::Time::getMillisecondCounter() - startMs);

    // Kills land anywhere in the next two saves, however slow this machine is today.
    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> killAfterMs (0, 2 * saveMs + 10);
    const auto target = pack.fileFor (synthId);

    for (int round = 0; round < killRounds; ++round)
    {
        juce::ChildProcess writer;
        Tavorin::Testing::KillOnExit killOnExit { writer };

        ASSERT_TRUE (writer.start (Tavorin::Testing::childCommand ("libfiles-pack-rewriter",
                                                                   { temp.get().getFullPathName(),
                                                                     juce::String ((round + 1) * 100000) }),
                                   0));
        // Let the writer finish one save of its own first, so every round also
        // replaces the file at least once before the kill.
        const int firstNumber = (round + 1) * 100000;
        for (int waitedMs = 0; (int) Tavorin::Integrity::peekHeaderValue (target, "revisionId") < firstNumber; waitedMs += 5)
        {
            ASSERT_LT (waitedMs, 60000) << "the writer made no save in round " << round;
            ASSERT_TRUE (writer.isRunning()) << "the writer stopped by itself in round " << round;
            juce::Thread::sleep (5);
        }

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
        EXPECT_GE (number, firstNumber);

        // Temporary files of interrupted writes may stay behind; they never replace the target.
        for (auto& leftover : temp.get().getChildFile ("synths").findChildFiles (juce::File::findFiles, false, "*.tmp"))
            leftover.deleteFile();
    }
}
