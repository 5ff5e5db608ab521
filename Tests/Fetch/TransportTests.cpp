#include "Fetch/FileTransport.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Message = std::vector<uint8_t>;

TEST (Transport, RoutesControlChangesAndSysExAndDropsTheRest)
{
    Tavorin::Testing::SimulatedSynth synth;
    std::vector<Message> sysEx, controlChanges;
    synth.onSysEx = [&] (const Message& m) { sysEx.push_back (m); };
    synth.onControlChange = [&] (const Message& m) { controlChanges.push_back (m); };

    const Message inputs[] = {
        { 0xb3, 0x07, 0x64 }, { 0x90, 0x3c, 0x40 }, { 0xc0, 0x05 }, { 0xfe }, { 0xf8 },
        { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, { 0xbf, 0x00, 0x01 }, {},
    };
    for (const auto& m : inputs)
        synth.deliverNow (m);

    EXPECT_EQ (sysEx, (std::vector<Message> { { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 } }));
    EXPECT_EQ (controlChanges, (std::vector<Message> { { 0xb3, 0x07, 0x64 }, { 0xbf, 0x00, 0x01 } }));

    // Nobody listening: dropped without error.
    synth.onControlChange = nullptr;
    synth.deliverNow ({ 0xb0, 0x01, 0x02 });
    EXPECT_EQ (controlChanges.size(), 2u);
    EXPECT_FALSE (synth.onControlChange);
    EXPECT_TRUE (synth.onSysEx);
    synth.onSysEx = nullptr;
}

TEST (Transport, FileTransportAcceptsEverythingAndSendsNothing)
{
    Fetch::FileTransport file;
    EXPECT_TRUE (file.send ({ 0xf0, 0x01, 0xf7 }));
    EXPECT_TRUE (file.send ({}));

    std::vector<Message> heard;
    file.onSysEx = [&] (const Message& m) { heard.push_back (m); };
    file.onSysEx ({ 0xf0, 0x02, 0xf7 });
    EXPECT_EQ (heard.size(), 1u);
    file.onSysEx = nullptr;
    file.onSysEx ({ 0xf0, 0x03, 0xf7 });   // an empty callback is a no-op
    EXPECT_EQ (heard.size(), 1u);
}

TEST (TransportCallbackThreads, EmptyingWaitsForARunningCall)
{
    Fetch::FileTransport transport;
    std::atomic<bool> started { false }, finished { false };
    transport.onSysEx = [&] (const Message&) {
        started = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        finished = true;
    };

    std::thread input ([&] { transport.onSysEx ({ 0xf0, 0xf7 }); });
    while (! started)
        std::this_thread::yield();

    transport.onSysEx = nullptr;
    EXPECT_TRUE (finished.load());   // the old callback's call ended before the assignment returned
    input.join();
}

TEST (TransportCallbackThreads, ACallbackMayReplaceItself)
{
    Fetch::FileTransport transport;
    int calls = 0;
    transport.onSysEx = [&] (const Message&) {
        ++calls;
        transport.onSysEx = nullptr;   // must not wait for itself
    };
    std::thread input ([&] { transport.onSysEx ({ 0xf0, 0xf7 }); transport.onSysEx ({ 0xf0, 0xf7 }); });
    input.join();
    EXPECT_EQ (calls, 1);
}

TEST (TransportCallbackThreads, ReplacingWhileTheInputThreadCallsIsRaceFree)
{
    Fetch::FileTransport transport;
    std::atomic<bool> stop { false };
    std::atomic<int> calls { 0 }, callsAfterRemoval { 0 };

    std::thread input ([&] {
        while (! stop)
            transport.onSysEx ({ 0xf0, 0x01, 0xf7 });
    });

    // Each listener's state is marked removed, and then dies, right after the
    // listener was taken off: no call may reach it after that.
    struct ListenerState
    {
        std::atomic<bool> removed { false };
    };
    for (int round = 0; round < 2000; ++round)
    {
        auto state = std::make_unique<ListenerState>();
        transport.onSysEx = [&calls, &callsAfterRemoval, s = state.get()] (const Message&)
        {
            ++calls;
            if (s->removed)
                ++callsAfterRemoval;
        };
        if (round % 3 == 0)
            std::this_thread::yield();
        transport.onSysEx = nullptr;
        state->removed = true;
        state.reset();
    }

    // However the rounds fell, a listener that stays is reached.
    const auto before = calls.load();
    transport.onSysEx = [&calls] (const Message&) { ++calls; };
    for (int waited = 0; calls.load() == before && waited < 5000; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    transport.onSysEx = nullptr;
    stop = true;
    input.join();

    EXPECT_GT (calls.load(), before);
    EXPECT_EQ (callsAfterRemoval.load(), 0);
}
