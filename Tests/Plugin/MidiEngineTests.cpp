#include "Plugin/MidiEngine.h"
#include "Plugin/MidiWireLog.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

#include <array>

using Tavorin::Testing::eventsOf;
using Tavorin::Testing::TimedBytes;

namespace
{
    using Bytes = std::vector<uint8_t>;

    juce::MidiMessage cc (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    std::vector<TimedBytes> runBlock (MidiEngine& engine, int numSamples, MidiWireLog* log = nullptr)
    {
        juce::MidiBuffer midi;
        engine.writeBlock (midi, numSamples, log);
        return eventsOf (midi);
    }

    void setDelaySamples (MidiEngine& engine, int samples)
    {
        Tavorin::ScopedPiLock lock (engine.mutex);
        engine.delaySamples = samples;
    }
}

TEST (MidiEngine, NewRequestInALongBlockWritesBankProgramAndQueueOneSampleApart)
{
    MidiEngine engine;
    engine.requestPreset (1, 2, 3);
    engine.queue (cc (1, 74, 10));
    engine.queue (cc (1, 71, 20));

    const std::vector<TimedBytes> expected {
        { 0, Bytes { 0xB0, 0, 1 } },
        { 1, Bytes { 0xB0, 32, 2 } },
        { 2, Bytes { 0xC0, 3 } },
        { 3, Bytes { 0xB0, 74, 10 } },
        { 4, Bytes { 0xB0, 71, 20 } },
    };
    EXPECT_EQ (runBlock (engine, 512), expected);
    EXPECT_TRUE (runBlock (engine, 512).empty()) << "nothing is carried over";
}

TEST (MidiEngine, ProgramChangeWaitsForItsDelayAcrossBlocks)
{
    MidiEngine engine;
    setDelaySamples (engine, 100);
    engine.requestPreset (0, 5, 42);

    Tavorin::Testing::CapturedLog log;
    MidiWireLog wireLog;

    const std::vector<TimedBytes> first { { 0, Bytes { 0xB0, 0, 0 } }, { 1, Bytes { 0xB0, 32, 5 } } };
    EXPECT_EQ (runBlock (engine, 64, &wireLog), first);
    EXPECT_EQ (runBlock (engine, 64, &wireLog), (std::vector<TimedBytes> { { 37, Bytes { 0xC0, 42 } } }));
    EXPECT_TRUE (runBlock (engine, 64, &wireLog).empty());

    wireLog.drain();
    EXPECT_EQ (log.lines(), juce::StringArray ({
        "[MIDI wire] preset bank  ch=1  CC0(BankMSB)=0  CC32(BankLSB)=5  PC=42  delay=2ms (100 samples)"
        "  bytes=[Bb0 00 00  Bb0 20 05  | Cc0 2a (deferred)]",
        "[MIDI wire] preset PC fired  ch=1  PC=42  offsetInBlock=37  (after deferral)" }));
}

TEST (MidiEngine, MessagesQueuedWhileAProgramChangeWaitsGoOutAfterIt)
{
    MidiEngine engine;
    setDelaySamples (engine, 100);
    engine.requestPreset (0, 5, 42);
    engine.queue (cc (1, 74, 10));   // a version's value, sent with its preset

    EXPECT_EQ (runBlock (engine, 64), (std::vector<TimedBytes> { { 0, Bytes { 0xB0, 0, 0 } }, { 1, Bytes { 0xB0, 32, 5 } } }));
    engine.queue (cc (1, 71, 20));
    EXPECT_EQ (runBlock (engine, 64), (std::vector<TimedBytes> {
        { 37, Bytes { 0xC0, 42 } }, { 38, Bytes { 0xB0, 74, 10 } }, { 39, Bytes { 0xB0, 71, 20 } } }));
    EXPECT_TRUE (runBlock (engine, 64).empty());
}

TEST (MidiEngine, ShortBlocksKeepEveryMessageInsideTheBlock)
{
    struct Case { const char* name; int blockSize; std::vector<TimedBytes> first, second; };
    const Case cases[] = {
        { "two samples", 2,
          { { 0, Bytes { 0xB0, 0, 7 } }, { 1, Bytes { 0xB0, 32, 8 } }, { 1, Bytes { 0xC0, 9 } } }, {} },
        { "one sample", 1,
          { { 0, Bytes { 0xB0, 0, 7 } }, { 0, Bytes { 0xB0, 32, 8 } } }, { { 0, Bytes { 0xC0, 9 } } } },
    };

    for (const auto& c : cases)
    {
        MidiEngine engine;
        engine.requestPreset (7, 8, 9);
        EXPECT_EQ (runBlock (engine, c.blockSize), c.first) << c.name;
        EXPECT_EQ (runBlock (engine, c.blockSize), c.second) << c.name;
    }
}

TEST (MidiEngine, QueueLongerThanTheBlockSharesTheLastSampleInQueueOrder)
{
    MidiEngine engine;

    for (int i = 0; i < 10; ++i)
        engine.queue (cc (2, 20, i));

    const auto events = runBlock (engine, 4);
    ASSERT_EQ (events.size(), 10u);

    const int positions[] = { 0, 1, 2, 3, 3, 3, 3, 3, 3, 3 };
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].sample, positions[i]) << "message " << i;
        EXPECT_EQ (events[i].bytes, (Bytes { 0xB1, 20, (uint8_t) i })) << "message " << i;
    }
}

TEST (MidiEngine, EmptyBlockLeavesRequestAndQueueForTheNextBlock)
{
    MidiEngine engine;
    engine.requestPreset (1, 1, 1);
    engine.queue (cc (1, 1, 1));

    EXPECT_TRUE (runBlock (engine, 0).empty());
    EXPECT_EQ (runBlock (engine, 8), (std::vector<TimedBytes> {
        { 0, Bytes { 0xB0, 0, 1 } }, { 1, Bytes { 0xB0, 32, 1 } }, { 2, Bytes { 0xC0, 1 } }, { 3, Bytes { 0xB0, 1, 1 } } }));
}

TEST (MidiEngine, PendingPresetWinsOverResendAndResendIsNotCarriedOver)
{
    MidiEngine engine;
    Tavorin::Testing::CapturedLog log;
    MidiWireLog wireLog;

    engine.requestResend();
    EXPECT_TRUE (runBlock (engine, 16, &wireLog).empty()) << "nothing was sent before";
    EXPECT_FALSE (engine.resendRequested);

    engine.requestPreset (3, 4, 5);
    engine.requestResend();
    EXPECT_EQ (runBlock (engine, 16, &wireLog).size(), 3u);
    EXPECT_TRUE (runBlock (engine, 16, &wireLog).empty());

    engine.requestResend();
    EXPECT_EQ (runBlock (engine, 16, &wireLog), (std::vector<TimedBytes> {
        { 0, Bytes { 0xB0, 0, 3 } }, { 1, Bytes { 0xB0, 32, 4 } }, { 2, Bytes { 0xC0, 5 } } }));

    wireLog.drain();
    const auto lines = log.lines();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0].startsWith ("[MIDI wire] preset bank  ch=1"));
    EXPECT_EQ (lines[1], "[MIDI wire] preset PC fired  ch=1  PC=5  offsetInBlock=2  (same block as bank)");
    EXPECT_TRUE (lines[2].startsWith ("[MIDI wire] preset RESEND bank  ch=1"));
}

TEST (MidiEngine, NewRequestDropsAProgramChangeStillWaiting)
{
    MidiEngine engine;
    setDelaySamples (engine, 1000);
    engine.requestPreset (0, 0, 10);
    EXPECT_EQ (runBlock (engine, 64).size(), 2u);

    setDelaySamples (engine, 0);
    engine.requestPreset (0, 0, 20);
    EXPECT_EQ (runBlock (engine, 64).back(), (TimedBytes { 2, Bytes { 0xC0, 20 } }));

    for (int block = 0; block < 40; ++block)
        EXPECT_TRUE (runBlock (engine, 64).empty());
}

TEST (MidiEngine, ChannelOutsideTheMidiRangeIsClampedOnTheWireButLoggedAsStored)
{
    struct Case { int channel; uint8_t control, program; const char* logged; };
    const Case cases[] = {
        { 0, 0xB0, 0xC0, "[MIDI wire] preset bank  ch=0  CC0(BankMSB)=130  CC32(BankLSB)=1  PC=200  delay=0ms (0 samples)"
                         "  bytes=[Baf 00 82  Baf 20 01  | Cbf c8 (deferred)]" },
        { 17, 0xBF, 0xCF, "[MIDI wire] preset bank  ch=17  CC0(BankMSB)=130  CC32(BankLSB)=1  PC=200  delay=0ms (0 samples)"
                          "  bytes=[Bc0 00 82  Bc0 20 01  | Cd0 c8 (deferred)]" },
    };

    for (const auto& c : cases)
    {
        MidiEngine engine;
        {
            Tavorin::ScopedPiLock lock (engine.mutex);
            engine.channel = c.channel;
        }
        engine.requestPreset (130, 1, 200);

        Tavorin::Testing::CapturedLog log;
        MidiWireLog wireLog;
        EXPECT_EQ (runBlock (engine, 8, &wireLog), (std::vector<TimedBytes> {
            { 0, Bytes { c.control, 0, 2 } }, { 1, Bytes { c.control, 32, 1 } }, { 2, Bytes { c.program, 72 } } }));

        wireLog.drain();
        ASSERT_EQ (log.lines().size(), 2);
        EXPECT_EQ (log.lines()[0], c.logged);
    }
}

TEST (MidiEngine, WireLinesAreRecordedOnlyWhileLoggingIsOn)
{
    MidiEngine engine;
    MidiWireLog wireLog;
    engine.requestPreset (1, 2, 3);
    runBlock (engine, 8, &wireLog);

    Tavorin::Testing::CapturedLog log;
    wireLog.drain();
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (MidiEngine, SampleRateChangeKeepsTheDelayInMilliseconds)
{
    MidiEngine engine;
    engine.setProgramChangeDelayMs (100);
    EXPECT_EQ (engine.delaySamples, 4800);

    engine.prepare (96000.0);
    EXPECT_EQ (engine.sampleRate, 96000.0);
    EXPECT_EQ (engine.delaySamples, 9600);

    engine.prepare (0.0);
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_EQ (engine.delaySamples, 4800);

    engine.setProgramChangeDelayMs (-5);
    EXPECT_EQ (engine.delaySamples, 0);
}

TEST (MidiEngine, ChannelSetterClampsIntoTheMidiRange)
{
    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 1 }, { 16, 16 }, { 20, 16 } };

    for (auto [given, stored] : cases)
    {
        MidiEngine engine;
        engine.setChannel (given);
        EXPECT_EQ (engine.channel, stored) << given;
    }
}

TEST (MidiEngine, LongMessagesSurviveTheHandOverIntact)
{
    MidiEngine engine;
    const uint8_t sysex[] = { 0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 };

    for (int block = 0; block < 3; ++block)
    {
        engine.queue (juce::MidiMessage (sysex, (int) sizeof (sysex)));
        const auto events = runBlock (engine, 32);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].bytes, Bytes (std::begin (sysex), std::end (sysex)));
    }
}

TEST (MidiEngine, TheBlocksOwnEventsStayAndOursFollowThemAtTheirSample)
{
    // As MidiBuffer::addEvent places them: after every event already at the sample.
    MidiEngine engine;
    engine.requestPreset (1, 2, 3);
    engine.queue (cc (1, 74, 10));
    const auto sysEx = juce::MidiMessage::createSysExMessage (std::vector<uint8_t> (300, 0x11).data(), 300);
    engine.queue (sysEx);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (cc (2, 7, 1), 1);
    midi.addEvent (cc (2, 7, 2), 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 200);
    engine.writeBlock (midi, 512);

    const auto events = eventsOf (midi);
    ASSERT_EQ (events.size(), 9u);
    const std::vector<TimedBytes> expected {
        { 0, Bytes { 0x90, 60, 100 } },
        { 0, Bytes { 0xB0, 0, 1 } },
        { 1, Bytes { 0xB1, 7, 1 } },
        { 1, Bytes { 0xB1, 7, 2 } },
        { 1, Bytes { 0xB0, 32, 2 } },
        { 2, Bytes { 0xC0, 3 } },
        { 3, Bytes { 0xB0, 74, 10 } },
    };
    EXPECT_EQ (std::vector<TimedBytes> (events.begin(), events.begin() + 7), expected);
    EXPECT_EQ (events[7].sample, 4);
    EXPECT_EQ (events[7].bytes, Bytes (sysEx.getRawData(), sysEx.getRawData() + sysEx.getRawDataSize()));
    EXPECT_EQ (events[8], (TimedBytes { 200, Bytes { 0x80, 60, 0 } }));
}

TEST (MidiEngine, MergedBlocksMatchWhatAddEventBuilds)
{
    // Random blocks of the host's events, some at our samples, some past them,
    // of every length, with and without a preset, in buffers with and without
    // room for the output: each comes out as adding our messages one by one
    // with MidiBuffer::addEvent at their samples would leave it.
    juce::Random random (47);

    auto someMessage = [&random]
    {
        switch (random.nextInt (4))
        {
            case 0:  return juce::MidiMessage::programChange (1 + random.nextInt (16), random.nextInt (128));
            case 1:
            {
                // A fixed store, so that an empty body still has an address to copy from.
                std::array<uint8_t, 40> body;
                body.fill (0x22);
                return juce::MidiMessage::createSysExMessage (body.data(), random.nextInt ((int) body.size()));
            }
            default: return cc (1 + random.nextInt (16), random.nextInt (128), random.nextInt (128));
        }
    };

    for (int round = 0; round < 300; ++round)
    {
        const auto withPreset = random.nextBool();
        // A preset's program change goes out in its own block from three samples on.
        const auto numSamples = (withPreset ? 3 : 1) + random.nextInt (40);
        MidiEngine engine;
        juce::MidiBuffer midi;
        midi.ensureSize ((size_t) random.nextInt (128));

        for (int i = random.nextInt (12); --i >= 0;)
            midi.addEvent (someMessage(), random.nextInt (numSamples + 8));

        juce::MidiBuffer expected (midi);
        int next = 0;

        if (withPreset)
        {
            const int bank[] = { random.nextInt (128), random.nextInt (128), random.nextInt (128) };
            engine.requestPreset (bank[0], bank[1], bank[2]);
            expected.addEvent (cc (1, 0, bank[0]), 0);
            expected.addEvent (cc (1, 32, bank[1]), 1);
            expected.addEvent (juce::MidiMessage::programChange (1, bank[2]), 2);
            next = 3;
        }

        for (int i = random.nextInt (12); --i >= 0;)
        {
            const auto message = someMessage();
            engine.queue (message);
            expected.addEvent (message, std::min (next++, numSamples - 1));
        }

        engine.writeBlock (midi, numSamples);
        EXPECT_EQ (eventsOf (midi), eventsOf (expected)) << "round " << round;
    }
}
