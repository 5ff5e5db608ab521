#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Tavorin;

namespace
{
// Large enough that its canonical text is hashed on a thread of its own.
Synthesizer packOf (const juce::String& id, int presets)
{
    Synthesizer synth ("Threads", "Maker");
    synth.id = id;
    for (int i = 0; i < presets; ++i)
    {
        Preset preset;
        preset.id = id + "-" + juce::String (i);
        preset.nr = i % 128;
        preset.name = juce::String::fromUTF8 ("Grüße ") + juce::String (i);
        preset.categoryIds = { "c" + juce::String (i % 5) };
        synth.configurations[0].presets.push_back (preset);
    }
    return synth;
}
}

// Several saves at once, each hashing on a second thread while it lays the
// text out: every file verifies and reads back whole.
TEST (IntegrityThreads, LargePacksSavedAtOnceEachVerify)
{
    Testing::TempFolder temp;
    constexpr int writers = 3, presets = 2500, rounds = 2;

    std::vector<std::thread> threads;
    std::vector<int> saved (writers, 0);
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            const auto synth = packOf ("t" + juce::String (w), presets);
            SynthPackFile pack { temp.get() };
            for (int round = 1; round <= rounds; ++round)
                saved[(size_t) w] += pack.save (synth, nullptr, true, round, nullptr) ? 1 : 0;
        });
    for (auto& thread : threads)
        thread.join();

    for (int w = 0; w < writers; ++w)
    {
        EXPECT_EQ (saved[(size_t) w], rounds);
        Synthesizer loaded;
        Parameters::SynthConfig config;
        int revision = 0;
        ASSERT_TRUE ((SynthPackFile { temp.get() }.load ("t" + juce::String (w), loaded, config, &revision)));
        EXPECT_EQ (revision, rounds);
        EXPECT_EQ (loaded.presets().size(), (size_t) presets);
    }
}
