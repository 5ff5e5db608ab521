#include "Plugin/SysExReader.h"

#include "Fetch/SysExLink.h"
#include "Plugin/SysExFixtures.h"
#include "Support/MessageLoop.h"
#include "Support/RolandMemory.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

using Parameters::SysExEncoding;
using Tavorin::Testing::RolandMemory;
using Tavorin::Testing::sysexParam;
using Tavorin::Testing::SimulatedSynth;
using Bytes = std::vector<uint8_t>;
namespace Reader = Parameters::SysExReader;
using Values = Parameters::SysExReadBack::Values;

namespace
{
    const Bytes model { 0x00, 0x00, 0x00, 0x5b };
    const Bytes identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    const Bytes ourIdentity { 0xf0, 0x7e, 0x10, 0x06, 0x02, 0x41, 0x5b, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };
    const Bytes otherFamily { 0xf0, 0x7e, 0x10, 0x06, 0x02, 0x41, 0x5b, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf7 };

    // The millisecond counter and the link's clock may round differently.
    constexpr double clockGrainMs = 1.0;

    // Three planned blocks: 02 00 00 00 (33 bytes), 02 00 01 00 (2) and 02 00 02 00 (1).
    Parameters::SynthConfig rolandList (bool withIdentity = true)
    {
        Parameters::SynthConfig config;
        config.device = "Test Synth";
        auto& d = config.sysexDevice;
        d.manufacturerId = { 0x41 };
        d.modelId = model;
        if (withIdentity)
        {
            d.identityManufacturer = { 0x41 };
            d.identityFamily = { 0x5b, 0x03 };
            d.identityMember = { 0x00, 0x01, 0x00, 0x00 };
        }
        config.params = {
            sysexParam ("Tone", "Level", { 0x02, 0x00, 0x00, 0x00 }, SysExEncoding::byte, 0, 127, 0, 127),
            sysexParam ("Tone", "Cutoff", { 0x02, 0x00, 0x00, 0x10 }, SysExEncoding::nibble4, 0, 65535, 0, 65535),
            sysexParam ("Tone", "Pan", { 0x02, 0x00, 0x00, 0x20 }, SysExEncoding::signed7, -64, 63, 0, 127),
            sysexParam ("FX", "Time", { 0x02, 0x00, 0x01, 0x00 }, SysExEncoding::bit14_ms_ls, 0, 16383, 0, 16383),
            sysexParam ("FX", "Depth", { 0x02, 0x00, 0x02, 0x00 }, SysExEncoding::byte, 0, 127, 0, 127),
        };
        return config;
    }

    RolandMemory rolandMemory()
    {
        RolandMemory memory (model, 4);
        memory.write ({ 0x02, 0x00, 0x00, 0x00 }, { 100 });
        memory.write ({ 0x02, 0x00, 0x00, 0x10 }, { 0x01, 0x02, 0x03, 0x04 });
        memory.write ({ 0x02, 0x00, 0x00, 0x20 }, { 0x60 }); // -32
        memory.write ({ 0x02, 0x00, 0x01, 0x00 }, { 0x07, 0x68 }); // 1000
        memory.write ({ 0x02, 0x00, 0x02, 0x00 }, { 9 });
        return memory;
    }

    const Values allValues { { "Tone::Level", 100 }, { "Tone::Cutoff", 0x1234 }, { "Tone::Pan", 32 },
                             { "FX::Time", 1000 }, { "FX::Depth", 9 } };

    // A synth that answers nothing.
    void silence (SimulatedSynth& synth)
    {
        SimulatedSynth::Faults faults;
        faults.noReply = true;
        synth.setFaults (faults);
    }

    int64_t at (const Bytes& address) { return RolandMemory::number (address); }

    // A transport the reading thread owns that talks to a synth the test keeps.
    class SharedSynthTransport : public Fetch::Transport
    {
    public:
        SharedSynthTransport (std::shared_ptr<SimulatedSynth> s, std::shared_ptr<std::atomic<bool>> closedFlag)
            : synth (std::move (s)), closed (std::move (closedFlag))
        {
            synth->onSysEx = [this] (const std::vector<uint8_t>& m) { onSysEx (m); };
        }
        ~SharedSynthTransport() override
        {
            synth->onSysEx = nullptr;
            *closed = true;
        }
        bool send (const std::vector<uint8_t>& message) override { return synth->send (message); }

    private:
        std::shared_ptr<SimulatedSynth> synth;
        std::shared_ptr<std::atomic<bool>> closed;
    };
}

TEST (SysExReader, MatchIdentityComparesMakerFamilyAndMember)
{
    Parameters::SysExDevice device;
    device.identityManufacturer = { 0x41 };
    device.identityFamily = { 0x5b, 0x03 };
    device.identityMember = { 0x00, 0x00 };

    EXPECT_EQ (Reader::matchIdentity (device, ourIdentity), 1);
    auto anyDeviceByte = ourIdentity;
    anyDeviceByte[2] = 0x7f;
    EXPECT_EQ (Reader::matchIdentity (device, anyDeviceByte), 1);
    EXPECT_EQ (Reader::matchIdentity (device, otherFamily), 2);
    EXPECT_EQ (Reader::matchIdentity (device, identityRequest), 0);
    EXPECT_EQ (Reader::matchIdentity (device, Bytes (ourIdentity.begin(), ourIdentity.begin() + 9)), 0);

    auto otherMember = device;
    otherMember.identityMember = { 0x00, 0x01 };
    EXPECT_EQ (Reader::matchIdentity (otherMember, ourIdentity), 2);
    otherMember.identityMember = { 0x00, 0x01, 0x00, 0x00 };
    EXPECT_EQ (Reader::matchIdentity (otherMember, ourIdentity), 1);

    // A three-byte maker id starts with 00 and needs 12 bytes.
    Parameters::SysExDevice threeByteMaker;
    threeByteMaker.identityManufacturer = { 0x00, 0x20, 0x33 };
    threeByteMaker.identityFamily = { 0x01, 0x02 };
    threeByteMaker.identityMember = { 0x03, 0x04 };
    const Bytes longReply { 0xf0, 0x7e, 0x00, 0x06, 0x02, 0x00, 0x20, 0x33, 0x01, 0x02, 0x03, 0x04, 0xf7 };
    EXPECT_EQ (Reader::matchIdentity (threeByteMaker, longReply), 1);
    EXPECT_EQ (Reader::matchIdentity (threeByteMaker, Bytes (longReply.begin(), longReply.begin() + 11)), 0);
    EXPECT_EQ (Reader::matchIdentity (device, longReply), 2);

    EXPECT_EQ (Reader::matchIdentity (Parameters::SysExDevice(), ourIdentity), 2);
}

TEST (SysExReader, ListsWithoutARolandDt1DeviceAreNotRead)
{
    struct Case
    {
        const char* what;
        std::function<void (Parameters::SynthConfig&)> change;
    };
    const Case cases[] = {
        { "template", [] (auto& c) { c.sysexDevice.messageTemplate = "F0 41 {data} F7"; } },
        { "ipr", [] (auto& c) { c.sysexDevice.ipr = true; } },
        { "other maker", [] (auto& c) { c.sysexDevice.manufacturerId = { 0x43 }; } },
        { "no maker", [] (auto& c) { c.sysexDevice.manufacturerId.clear(); } },
        { "no model", [] (auto& c) { c.sysexDevice.modelId.clear(); } },
        { "no sysex parameter", [] (auto& c) { for (auto& p : c.params) p.sysexEncoding = SysExEncoding::none; } },
    };
    for (const auto& c : cases)
    {
        auto config = rolandList();
        c.change (config);
        SimulatedSynth synth;
        const auto result = Reader::read (config, synth);
        EXPECT_EQ (result.error, "This parameter list has no SysEx device settings to read with.") << c.what;
        EXPECT_EQ (synth.sentCount(), 0u) << c.what;
        EXPECT_EQ (result.requests, 0) << c.what;
        EXPECT_TRUE (result.values.empty()) << c.what;
    }
}

TEST (SysExReaderThreads, ReadsSplitReorderedRepliesAndPassesOverBadAndMissingOnes)
{
    SimulatedSynth synth;
    RolandMemory::Options options;
    options.identityReply = ourIdentity;
    options.chunkBytes = 8;
    options.reversed = true;
    options.badChecksumAt = { at ({ 0x02, 0x00, 0x00, 0x10 }) }; // the chunk that holds Cutoff
    options.silentAt = { at ({ 0x02, 0x00, 0x02, 0x00 }) };      // Depth's block
    synth.setResponder (rolandMemory().responder (options));
    SimulatedSynth::Faults faults;
    // Another model's reply and a 3-byte-address reply come first; neither fits.
    faults.junkBefore = { RolandMemory::dt1 ({ 0x00, 0x00, 0x00, 0x5c }, 0x10, { 0x02, 0x00, 0x00, 0x00 }, { 1 }),
                          RolandMemory::dt1 (model, 0x10, { 0x02, 0x00, 0x00 }, { 1 }) };
    synth.setFaults (faults);

    const auto result = Reader::read (rolandList(), synth);

    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_FALSE (result.cancelled);
    EXPECT_FALSE (result.wrongModel);
    EXPECT_EQ (result.requests, 3);
    EXPECT_EQ (result.answered, 2);
    EXPECT_EQ (result.values, (Values { { "Tone::Level", 100 }, { "Tone::Pan", 32 }, { "FX::Time", 1000 } }));

    const auto sent = synth.sent();
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[0].bytes, identityRequest);
    EXPECT_EQ (sent[1].bytes, (Bytes { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x5b, 0x11, 0x02, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x21, 0x5d, 0xf7 }));
    EXPECT_EQ (sent[2].bytes, (Bytes { 0xf0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x5b, 0x11, 0x02, 0x00, 0x01, 0x00,
                                       0x00, 0x00, 0x00, 0x02, 0x7b, 0xf7 }));
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE (sent[i].timeMs - sent[i - 1].timeMs, Reader::minGapMs - clockGrainMs) << i;
}

TEST (SysExReaderThreads, TheDevicesLongerIntervalPacesTheRequests)
{
    SimulatedSynth synth;
    synth.setResponder (rolandMemory().responder ({}));
    synth.setLatencyMs (0);
    auto config = rolandList (false);
    config.params.resize (2);
    config.params.push_back (sysexParam ("FX", "Time", { 0x02, 0x00, 0x01, 0x00 }, SysExEncoding::byte, 0, 127, 0, 127));
    config.sysexDevice.minIntervalMs = 250;

    const auto result = Reader::read (config, synth);
    EXPECT_EQ (result.requests, 2);
    EXPECT_EQ (result.answered, 2);
    const auto sent = synth.sent();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_GE (sent[1].timeMs - sent[0].timeMs, 250 - clockGrainMs);
}

TEST (SysExReaderThreads, AnotherModelsIdentityStopsTheReadBeforeAnyRequest)
{
    SimulatedSynth synth;
    RolandMemory::Options options;
    options.identityReply = otherFamily;
    synth.setResponder (rolandMemory().responder (options));

    const auto result = Reader::read (rolandList(), synth);

    EXPECT_TRUE (result.wrongModel);
    EXPECT_EQ (result.error, "The synth on these MIDI ports says it is a different model than this parameter list is "
                             "for (Test Synth). Nothing was read. Check the model chosen for this synth, or the MIDI "
                             "ports in Get patches.");
    EXPECT_EQ (result.requests, 0);
    EXPECT_TRUE (result.values.empty());
    ASSERT_TRUE (synth.waitUntilQuiet (5000));
    ASSERT_EQ (synth.sentCount(), 1u);
    EXPECT_EQ (synth.sent()[0].bytes, identityRequest);
}

TEST (SysExReaderThreads, ASynthThatDoesNotAnswerTheIdentityRequestIsReadAsUsual)
{
    SimulatedSynth synth;
    synth.setResponder (rolandMemory().responder ({}));

    const auto result = Reader::read (rolandList(), synth);

    EXPECT_FALSE (result.wrongModel);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.requests, 3);
    EXPECT_EQ (result.answered, 3);
    EXPECT_EQ (result.values, allValues);
}

TEST (SysExReaderThreads, ARefusedRequestEndsTheReadWithTheValuesSoFar)
{
    auto synth = std::make_shared<SimulatedSynth>();
    const auto answer = rolandMemory().responder ({});
    std::weak_ptr<SimulatedSynth> weak = synth;
    // The port goes away after the first block was asked for.
    synth->setResponder ([answer, weak] (const Bytes& received) {
        auto answers = answer (received);
        if (auto s = weak.lock())
        {
            SimulatedSynth::Faults refuse;
            refuse.refuseSends = true;
            s->setFaults (refuse);
        }
        return answers;
    });

    const auto result = Reader::read (rolandList (false), *synth);

    EXPECT_EQ (result.error, "Tavorin couldn't send to the synth's MIDI port.");
    EXPECT_EQ (result.requests, 2);
    EXPECT_EQ (result.answered, 1);
    EXPECT_EQ (result.values, (Values { { "Tone::Level", 100 }, { "Tone::Cutoff", 0x1234 }, { "Tone::Pan", 32 } }));
    EXPECT_EQ (synth->sentCount(), 2u);
}

TEST (SysExReaderThreads, ACancelEndsTheWaitAndKeepsTheValuesSoFar)
{
    SimulatedSynth synth;
    RolandMemory::Options options;
    options.silentAt = { at ({ 0x02, 0x00, 0x01, 0x00 }) };
    synth.setResponder (rolandMemory().responder (options));

    Reader::Cancellation cancellation;
    std::thread canceller ([&] {
        // Once the second request is out, the read is waiting for its answer.
        while (synth.sentCount() < 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        cancellation.cancel();
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = Reader::read (rolandList (false), synth, {}, &cancellation);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    canceller.join();

    EXPECT_TRUE (result.cancelled);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.requests, 2);
    EXPECT_EQ (result.answered, 1);
    EXPECT_EQ (result.values, (Values { { "Tone::Level", 100 }, { "Tone::Cutoff", 0x1234 }, { "Tone::Pan", 32 } }));
    EXPECT_EQ (synth.sentCount(), 2u);
    EXPECT_TRUE (cancellation.isCancelled());
    // Well short of a second block's time-out plus the third block.
    EXPECT_LT (tookMs, Reader::blockTimeoutMs * 2);

    // Cancelled before it starts, a read sends nothing further.
    SimulatedSynth idle;
    const auto early = Reader::read (rolandList(), idle, {}, &cancellation);
    EXPECT_TRUE (early.cancelled);
    EXPECT_EQ (idle.sentCount(), 0u);
}

TEST (SysExReaderThreads, ASilentSynthGivesRequestsWithoutAnswersAndNoError)
{
    SimulatedSynth synth;
    silence (synth);
    auto config = rolandList (false);
    config.params.resize (1);
    config.params.push_back (sysexParam ("FX", "Time", { 0x02, 0x00, 0x01, 0x00 }, SysExEncoding::byte, 0, 127, 0, 127));

    const auto result = Reader::read (config, synth);

    EXPECT_EQ (result.requests, 2);
    EXPECT_EQ (result.answered, 0);
    EXPECT_TRUE (result.values.empty());
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_FALSE (result.cancelled);
}

TEST (SysExReaderThreads, BlocksTooLargeForTheirAddressAreNotRequested)
{
    // 2097152 needs a fourth size byte that a 3-byte address has not got: sent,
    // it would go out as a request for 0 bytes.
    SimulatedSynth synth;
    silence (synth);
    auto config = rolandList (false);
    config.params = { sysexParam ("Tone", "Level", { 0x02, 0x00, 0x00 }, SysExEncoding::byte, 0, 127, 0, 127) };
    config.sysexDevice.readBlocks = { { { 0x02, 0x00, 0x00 }, 2097152 }, { { 0x02, 0x00, 0x00 }, 2097151 } };

    const auto result = Reader::read (config, synth);

    EXPECT_EQ (result.requests, 1);
    ASSERT_EQ (synth.sentCount(), 1u);
}

TEST (SysExReaderThreads, ReadAsyncReadsOnItsOwnThreadAndAnswersOnTheMessageThread)
{
    auto synth = std::make_shared<SimulatedSynth>();
    RolandMemory::Options options;
    options.identityReply = ourIdentity;
    options.chunkBytes = 5;
    synth->setResponder (rolandMemory().responder (options));
    auto closed = std::make_shared<std::atomic<bool>> (false);

    std::optional<Reader::Result> got;
    bool onMessageThread = false, closedBefore = false;
    std::atomic<bool> openedOnMessageThread { true };
    Reader::readAsync (
        rolandList(),
        [synth, closed, &openedOnMessageThread] (juce::String&) -> std::unique_ptr<Fetch::Transport> {
            openedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            return std::make_unique<SharedSynthTransport> (synth, closed);
        },
        [&] (Reader::Result r) {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            closedBefore = *closed;
            got = std::move (r);
        });
    EXPECT_FALSE (got.has_value()); // it returns at once

    ASSERT_TRUE (Tavorin::Testing::runMessageLoopUntil ([&] { return got.has_value(); }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_FALSE (openedOnMessageThread);
    EXPECT_TRUE (closedBefore);
    EXPECT_TRUE (got->error.isEmpty()) << got->error;
    EXPECT_EQ (got->requests, 3);
    EXPECT_EQ (got->answered, 3);
    EXPECT_EQ (got->values, allValues);
}

TEST (SysExReaderThreads, ReadAsyncWithoutUsablePortsSaysWhy)
{
    struct Case
    {
        const char* what;
        juce::String input, output;
        juce::String error;
    };
    const Case cases[] = {
        { "no input", "", "Out", "Choose the synth's MIDI ports in Get patches first: Tavorin reads the sound over them." },
        { "no output", "In", "", "Choose the synth's MIDI ports in Get patches first: Tavorin reads the sound over them." },
        { "missing port", "No Such In", "No Such Out",
          "The MIDI output \"No Such Out\" isn't available. Check that the synth or interface is connected." },
    };
    for (const auto& c : cases)
    {
        std::optional<Reader::Result> got;
        Reader::readAsync (rolandList(), c.input, c.output, [&] (Reader::Result r) { got = std::move (r); });
        ASSERT_TRUE (Tavorin::Testing::runMessageLoopUntil ([&] { return got.has_value(); })) << c.what;
        EXPECT_EQ (got->error, c.error) << c.what;
        EXPECT_EQ (got->requests, 0) << c.what;
    }

    // An opener that fails without a sentence gets the general one.
    std::optional<Reader::Result> got;
    Reader::readAsync (
        rolandList(), [] (juce::String&) -> std::unique_ptr<Fetch::Transport> { return nullptr; },
        [&] (Reader::Result r) { got = std::move (r); });
    ASSERT_TRUE (Tavorin::Testing::runMessageLoopUntil ([&] { return got.has_value(); }));
    EXPECT_EQ (got->error, "Couldn't open the synth's MIDI ports.");
}

TEST (SysExReaderThreads, ReadThreadsCancelAndJoinTheirReadsWhenTheyGo)
{
    // A synth that never answers: without a cancel the read would wait out
    // every time-out.
    SimulatedSynth silent;
    std::atomic<bool> ended { false };
    Reader::Result result;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        Reader::ReadThreads threads;
        threads.start ([&] (Reader::Cancellation& cancellation) {
            result = Reader::read (rolandList (false), silent, {}, &cancellation);
            ended = true;
        });
        while (silent.sentCount() < 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    } // the destructor cancels the read and waits for its thread
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_TRUE (ended);
    EXPECT_TRUE (result.cancelled);
    EXPECT_LT (tookMs, Reader::identityTimeoutMs + Reader::blockTimeoutMs);
}

TEST (SysExReaderThreads, AThreadThatCannotBeMadeIsAFailedReadNotAThrow)
{
    Reader::ReadThreads threads ([] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });
    bool opened = false;
    std::optional<Reader::Result> got;
    Reader::readAsync (
        threads, rolandList(),
        [&] (juce::String&) -> std::unique_ptr<Fetch::Transport> {
            opened = true;
            return nullptr;
        },
        [&] (Reader::Result r) { got = std::move (r); });

    ASSERT_TRUE (Tavorin::Testing::runMessageLoopUntil ([&] { return got.has_value(); }));
    EXPECT_EQ (got->error, Reader::startFailedError);
    EXPECT_EQ (got->requests, 0);
    EXPECT_FALSE (opened);
}
