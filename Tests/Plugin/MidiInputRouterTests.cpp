#include "Plugin/MidiInputRouter.h"

#include <gtest/gtest.h>

namespace
{
    using Event = MidiInputRouter::Event;

    struct Recorder
    {
        explicit Recorder (MidiInputRouter& router)
        {
            router.onEvent = [this] (const Event& e) { events.push_back (e); };
        }

        std::vector<Event> events;
    };

    void expectEvent (const Event& e, Event::Kind kind, int channel, int number, int lsb, int value)
    {
        EXPECT_EQ (e.kind, kind);
        EXPECT_EQ (e.channel, channel);
        EXPECT_EQ (e.number, number);
        EXPECT_EQ (e.lsb, lsb);
        EXPECT_EQ (e.value, value);
    }

    juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        int sample = 0;
        for (const auto& m : messages)
            midi.addEvent (m, sample++);
        return midi;
    }

    juce::MidiMessage cc (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
}

TEST (MidiInputRouter, AssemblesAnNrpnAndKeepsTheParameterNumber)
{
    MidiInputRouter router;
    Recorder recorder (router);

    router.process (bufferOf ({ cc (5, 99, 1), cc (5, 98, 2), cc (5, 6, 3), cc (5, 38, 4) }));
    ASSERT_EQ (recorder.events.size(), 1u);
    expectEvent (recorder.events[0], Event::nrpn, 5, 1, 2, 388);

    router.process (bufferOf ({ cc (5, 38, 9) }));
    EXPECT_EQ (recorder.events.size(), 1u) << "CC 38 alone raises nothing";

    router.process (bufferOf ({ cc (5, 6, 0), cc (5, 38, 127) }));
    ASSERT_EQ (recorder.events.size(), 2u);
    expectEvent (recorder.events[1], Event::nrpn, 5, 1, 2, 127);
}

TEST (MidiInputRouter, IncompleteSequencesRaiseNothing)
{
    struct Case { const char* name; std::vector<std::array<int, 2>> controllers; };
    const Case cases[] = {
        { "CC 38 before any CC 6", { { 99, 1 }, { 98, 2 }, { 38, 4 } } },
        { "no CC 38", { { 99, 1 }, { 98, 2 }, { 6, 3 } } },
        { "no parameter LSB", { { 99, 1 }, { 6, 3 }, { 38, 4 } } },
        { "new parameter number after CC 6", { { 99, 1 }, { 98, 2 }, { 6, 3 }, { 98, 7 }, { 38, 4 } } },
    };

    for (const auto& c : cases)
    {
        MidiInputRouter router;
        Recorder recorder (router);

        for (auto [number, value] : c.controllers)
            router.handleController (3, number, value);

        EXPECT_TRUE (recorder.events.empty()) << c.name;
    }
}

TEST (MidiInputRouter, NrpnSpreadOverBlocksAndInterleavedWithOtherChannels)
{
    MidiInputRouter router;
    Recorder recorder (router);

    router.process (bufferOf ({ cc (1, 99, 10), cc (2, 99, 20) }));
    router.process (bufferOf ({ cc (2, 98, 21), cc (1, 98, 11) }));
    router.process (bufferOf ({ cc (1, 6, 1), cc (2, 6, 2) }));
    router.process (bufferOf ({ cc (2, 38, 0), cc (1, 38, 5) }));

    ASSERT_EQ (recorder.events.size(), 2u);
    expectEvent (recorder.events[0], Event::nrpn, 2, 20, 21, 256);
    expectEvent (recorder.events[1], Event::nrpn, 1, 10, 11, 133);
}

TEST (MidiInputRouter, EveryOtherControllerIsACcEvent)
{
    const int numbers[] = { 0, 7, 32, 96, 97, 100, 101, 120, 123, 127 };

    for (auto number : numbers)
    {
        MidiInputRouter router;
        Recorder recorder (router);
        router.process (bufferOf ({ cc (10, number, 100) }));
        ASSERT_EQ (recorder.events.size(), 1u) << number;
        expectEvent (recorder.events[0], Event::cc, 10, number, 0, 100);
    }
}

TEST (MidiInputRouter, IgnoresEverythingButControllersAndLeavesTheBufferAlone)
{
    MidiInputRouter router;
    Recorder recorder (router);

    const uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    auto midi = bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::programChange (1, 3),
                            juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::channelPressureChange (1, 5),
                            juce::MidiMessage (sysex, (int) sizeof (sysex)), cc (16, 1, 64) });
    const auto before = midi.getNumEvents();

    router.process (midi);
    EXPECT_EQ (midi.getNumEvents(), before);
    ASSERT_EQ (recorder.events.size(), 1u);
    expectEvent (recorder.events[0], Event::cc, 16, 1, 0, 64);
}

TEST (MidiInputRouter, WorksWithoutAnEventHandler)
{
    MidiInputRouter router;
    router.handleController (1, 99, 1);
    router.handleController (1, 98, 2);
    router.handleController (1, 6, 3);
    router.handleController (1, 38, 4);
    EXPECT_EQ (router.stateOf (1).dataMsb, MidiInputRouter::unset);
    EXPECT_EQ (router.stateOf (1).nrpnMsb, 1);
}
