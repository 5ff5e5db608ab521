#include "LibraryFiles/Log.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Tavorin::Testing::CapturedLog;

TEST (Log, TrafficLinesAreBuiltOnlyWhileASinkIsInstalled)
{
    int built = 0;
    auto line = [&] { ++built; return juce::String ("[MIDI] Preset=1"); };

    EXPECT_FALSE (Tavorin::Log::isOn());
    Tavorin::Log::traffic (line);
    EXPECT_EQ (built, 0);

    {
        CapturedLog log;
        EXPECT_TRUE (Tavorin::Log::isOn());
        Tavorin::Log::traffic (line);
        Tavorin::Log::write ("DataStore: saved");
        EXPECT_EQ (built, 1);
        EXPECT_EQ (log.lines(), juce::StringArray ({ "[MIDI] Preset=1", "DataStore: saved" }));
    }

    EXPECT_FALSE (Tavorin::Log::isOn());
}

TEST (Log, OnlyTheInstalledSinkCanBeRemoved)
{
    CapturedLog first;
    {
        CapturedLog second;   // replaces the first
        EXPECT_FALSE (Tavorin::Log::removeSink (&first));
        Tavorin::Log::write ("to the second");
        EXPECT_TRUE (first.lines().isEmpty());
        EXPECT_EQ (second.lines().size(), 1);
    }
    EXPECT_FALSE (Tavorin::Log::isOn()) << "removing the current sink leaves none";
    EXPECT_FALSE (Tavorin::Log::removeSink (nullptr));
}

TEST (LogThreads, WritersNeverSeeASinkThatIsBeingRemoved)
{
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        while (! stop.load())
            Tavorin::Log::traffic ([] { return juce::String ("[MIDI wire] line"); });
    });

    for (int i = 0; i < 200; ++i)
    {
        CapturedLog log;
        std::this_thread::yield();
    }

    stop = true;
    writer.join();
    EXPECT_FALSE (Tavorin::Log::isOn());
}
