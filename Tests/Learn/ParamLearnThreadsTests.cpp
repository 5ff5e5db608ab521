// The recorder filed from the MIDI input thread while the message thread asks
// for its items, and listening while messages keep arriving as it ends.
#include "Learn/LearnFixtures.h"
#include "Learn/ParamLearn.h"
#include "LibraryFiles/Clock.h"
#include "Support/ListSynth.h"
#include "Support/RolandMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace Learn = Parameters::Learn;
using Bytes = std::vector<uint8_t>;
using namespace Tavorin::Testing;

TEST (ParamLearnThreads, AddOnTheInputThreadWhileItemsAreRead)
{
    const auto d50 = embeddedList ("Roland D-50");
    Learn::Recorder recorder (d50);
    std::atomic<bool> done { false };

    std::thread input ([&] {
        for (int round = 0; round < 20; ++round)
        {
            for (int v = 0; v < 100; ++v)
            {
                recorder.add ({ 0xb0, 74, (uint8_t) v });
                recorder.add ({ 0xb1, 99, 3 });
                recorder.add ({ 0xb1, 98, 17 });
                recorder.add ({ 0xb1, 6, (uint8_t) v });
                recorder.add ({ 0xb1, 38, (uint8_t) v });
                recorder.add (RolandMemory::dt1 ({ 0x14 }, 0x00, { 0x00, 0x05, (uint8_t) (round % 4) }, { (uint8_t) v }));
                // Not in the list's Roland form: filed as a burst, never an item.
                recorder.add ({ 0xf0, 0x43, 0x10, 0x01, 0x00, 0x00, (uint8_t) v, 0xf7 });
            }
        }
        done = true;
    });

    size_t reads = 0;
    while (! done.load())
    {
        const auto items = recorder.items();
        EXPECT_LE (items.size(), 8u);
        ++reads;
    }
    input.join();

    const auto items = recorder.items();
    juce::StringArray keys;
    for (const auto& i : items)
        keys.add (i.key);
    EXPECT_EQ (keys, juce::StringArray ({ "cc:74", "nrpn:3/17f", "sx:00 05 00", "sx:00 05 01", "sx:00 05 02", "sx:00 05 03" })) << keys.joinIntoString (", ");
    EXPECT_EQ (items[0].count, 2000);
    EXPECT_GT (reads, 0u);
}

TEST (ParamLearnThreads, ListenWhileTheInputKeepsDelivering)
{
    Tavorin::Clock::ScopedManual clock;
    for (int round = 0; round < 10; ++round)
    {
        ListSynth synth { Parameters::SysExDevice() };
        auto heard = std::async (std::launch::async, [&] { return Learn::listen (synth.synth); });
        ASSERT_TRUE (synth.waitUntilListening());

        std::atomic<bool> stop { false };
        std::thread input ([&] {
            for (int i = 0; ! stop.load(); ++i)
                synth.synth.deliverNow ({ 0xb0, 74, (uint8_t) (i & 0x7f) });
        });
        while (heard.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready)
            Tavorin::Clock::advanceMs (1000);
        stop = true;
        input.join();

        const auto messages = heard.get();
        EXPECT_FALSE (messages.empty());
        EXPECT_LE (messages.size(), Learn::listenQueueLimit);
    }
}
