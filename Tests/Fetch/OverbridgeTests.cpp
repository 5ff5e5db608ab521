#include "Fetch/Overbridge.h"
#include "Support/FakeOverbridge.h"
#include "Support/ChildProcess.h"
#include "Support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <optional>
#include <sys/socket.h>

namespace
{
using namespace Fetch::Overbridge;
using namespace Tavorin::Testing::FakeOverbridge;
using Tavorin::Testing::runMessageLoopFor;
using Tavorin::Testing::runMessageLoopUntil;
}

TEST (Overbridge, DirectoryFrameLayout)
{
    EXPECT_EQ (directoryFrame (1, le32 (5)),
               (Bytes { 0xB1, 0x68, 0xDE, 0x3A, 0x08, 0, 0, 0, 0x01, 0, 0, 0, 0x05, 0, 0, 0 }));
    EXPECT_EQ (directoryFrame (4, {}), (Bytes { 0xB1, 0x68, 0xDE, 0x3A, 0x04, 0, 0, 0, 0x04, 0, 0, 0 }));
}

TEST (Overbridge, LoadMessageFrameBytes)
{
    const Bytes expected {
        0x79, 0xA3, 0x71, 0x36, 0x24, 0x00, 0x00, 0x00,               // magic, body length 36
        0xE1, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,   // fixed head
        0x00, 0x00, 0x00, 0x00, 0x43, 0x27, 0x00, 0x00,               // 0, 'C', load type 39
        0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x06, 0x00, 0x00,   // lengths, checksum 1 + 2 + 3
        0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03,               // sound id 258, track 3
    };
    EXPECT_EQ (messageFrame (loadMessageBody (0x0102, 3, 39)), expected);

    // The checksum is the plain sum of the payload bytes, kept to 16 bits.
    auto big = loadMessageBody (0xFFFFFF00u + 0x80, 0x7F, 39);
    EXPECT_EQ (big[24], 0x03);   // 0xFF * 3 + 0x80 + 0x7F = 0x3FC
    EXPECT_EQ (big[25], 0xFC);
}

TEST (Overbridge, TakeFramesSplitsWaitsAndDropsDesynchronisedBytes)
{
    auto one = directoryFrame (4, {});
    auto two = directoryFrame (7, { 1, 2 });

    Bytes buffer = concat ({ one, two, Bytes (two.begin(), two.begin() + 9) });
    auto bodies = takeFrames (buffer, kDirMagic);
    ASSERT_EQ (bodies.size(), 2u);
    EXPECT_EQ (bodies[0], (Bytes { 4, 0, 0, 0 }));
    EXPECT_EQ (bodies[1], (Bytes { 7, 0, 0, 0, 1, 2 }));
    EXPECT_EQ (buffer.size(), 9u);   // the partial frame waits for the rest
    buffer.insert (buffer.end(), two.begin() + 9, two.end());
    EXPECT_EQ (takeFrames (buffer, kDirMagic).size(), 1u);
    EXPECT_TRUE (buffer.empty());

    Bytes wrongMagic = concat ({ messageFrame ({ 1 }), one });
    EXPECT_TRUE (takeFrames (wrongMagic, kDirMagic).empty());
    EXPECT_TRUE (wrongMagic.empty());

    Bytes oversized = concat ({ Bytes (kDirMagic.begin(), kDirMagic.end()), le32 (maxFrameBodyBytes + 1), one });
    EXPECT_TRUE (takeFrames (oversized, kDirMagic).empty());
    EXPECT_TRUE (oversized.empty());

    Bytes shortBuffer (kDirMagic.begin(), kDirMagic.end());
    EXPECT_TRUE (takeFrames (shortBuffer, kDirMagic).empty());
    EXPECT_EQ (shortBuffer.size(), 4u);
}

TEST (Overbridge, ParseDeviceList)
{
    std::vector<Device> devices;
    ASSERT_TRUE (parseDeviceList (listBody ({ { "Digitakt", keyFor (1) }, { "Syntakt", keyFor (2) } }), devices));
    ASSERT_EQ (devices.size(), 2u);
    EXPECT_EQ (devices[0].name, "Digitakt");
    EXPECT_EQ (devices[0].key, keyFor (1));
    EXPECT_EQ (devices[0].id, 100);
    EXPECT_EQ (devices[1].name, "Syntakt");
    EXPECT_EQ (devices[1].port, 0);

    EXPECT_TRUE (parseDeviceList (listBody ({}), devices));
    EXPECT_TRUE (devices.empty());

    // Cut inside the second entry: the first is kept, the list is refused.
    auto cut = listBody ({ { "A", keyFor (1) }, { "B", keyFor (2) } });
    cut.resize (cut.size() - 3);
    EXPECT_FALSE (parseDeviceList (cut, devices));
    EXPECT_EQ (devices.size(), 1u);

    auto longName = listBody ({ { juce::String::repeatedString ("x", 257), keyFor (1) } });
    EXPECT_FALSE (parseDeviceList (longName, devices));
    EXPECT_TRUE (parseDeviceList (listBody ({ { juce::String::repeatedString ("x", 256), keyFor (1) } }), devices));

    auto zeroName = concat ({ le32 (5), le32 (1), keyFor (1), le32 (7), le32 (3), Bytes { 0, 'a', 'b' }, Bytes { 0, 0 } });
    ASSERT_TRUE (parseDeviceList (zeroName, devices));
    EXPECT_TRUE (devices[0].name.isEmpty());

    EXPECT_FALSE (parseDeviceList (concat ({ le32 (8), le32 (0) }), devices));
    EXPECT_FALSE (parseDeviceList (le32 (5), devices));
}

TEST (Overbridge, PortRule)
{
    struct Case { uint32_t a; uint32_t b; int32_t port; };
    const Case cases[] = {
        { 0, 46002, 46000 }, { 46001, 46002, 46001 }, { 3, 0, 3 }, { 2, 5, 3 },
        { 65535, 0, 65535 }, { 65536, 70000, 0 }, { 0, 2, 0 }, { 1, 65537, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (portReply (concat ({ le32 (8), le32 (c.a), le32 (c.b), le32 (0) })), std::optional<int32_t> (c.port))
            << c.a << " " << c.b;

    EXPECT_EQ (portReply (le32 (8)), std::optional<int32_t> (0));          // answers without a port
    EXPECT_EQ (portReply (concat ({ le32 (8), le32 (46001) })), std::optional<int32_t> (0));
    EXPECT_FALSE (portReply (concat ({ le32 (5), le32 (46001), le32 (0), le32 (0) })).has_value());
    EXPECT_FALSE (portReply ({ 8, 0 }).has_value());
}

TEST (Overbridge, Confirmation)
{
    Bytes body (30, 0);
    body[14] = 0x30;
    body[15] = 0x04;
    body[29] = 5;
    EXPECT_TRUE (isConfirmation (body, 5));
    EXPECT_FALSE (isConfirmation (body, 4));
    auto shortBody = Bytes (body.begin(), body.end() - 1);
    EXPECT_FALSE (isConfirmation (shortBody, 5));
    body[15] = 0x05;
    EXPECT_FALSE (isConfirmation (body, 5));
}

TEST (Overbridge, DirectoryExchangeListsInstrumentsWithPorts)
{
    FakeDirectory directory ({ { "Digitakt", keyFor (1), 46001, 0 },
                               { "Syntakt", keyFor (2), 0, 46002 },
                               { "Analog Rytm", keyFor (3), 0, 1 } });
    const auto devices = listDevices (testService (directory.listener.port));

    ASSERT_EQ (devices.size(), 2u);
    EXPECT_EQ (devices[0].name, "Digitakt");
    EXPECT_EQ (devices[0].port, 46001);
    EXPECT_EQ (devices[1].name, "Syntakt");
    EXPECT_EQ (devices[1].port, 46000);

    const auto sent = directory.listener.connections();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0], concat ({ directoryFrame (1, le32 (5)), directoryFrame (4, {}), directoryFrame (7, keyFor (1)),
                                  directoryFrame (7, keyFor (2)), directoryFrame (7, keyFor (3)) }));
}

TEST (Overbridge, ListFollowedByAnotherFrameStillCounts)
{
    FakeDirectory directory ({ { "Digitakt", keyFor (1), 46001, 0 } }, FakeDirectory::Mode::listThenOtherFrame);
    const auto devices = listDevices (testService (directory.listener.port));
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0].port, 46001);
}

TEST (Overbridge, EmptyListEndsTheWaitAtOnce)
{
    FakeDirectory directory ({});
    auto settings = testService (directory.listener.port);
    settings.listTimeoutMs = 30000;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (load ("Digitakt", 0, 0, {}, settings), noService);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 15000.0);
}

TEST (Overbridge, LoadSendsTheFrameAndTakesTheConfirmation)
{
    FakeInstrument instrument;
    // The second of two same-named instruments is the one used; the port comes through B - 2.
    FakeInstrument other;
    FakeDirectory directory ({ { "Digitakt", keyFor (1), (uint32_t) other.listener.port, 0 },
                               { "DIGITAKT", keyFor (2), 0, (uint32_t) instrument.listener.port + 2 } });

    EXPECT_EQ (load ("digitakt", 258, 3, { 39, true }, testService (directory.listener.port)), "");

    const auto received = instrument.listener.connections();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], messageFrame (loadMessageBody (258, 3, 39)));
    EXPECT_TRUE (other.listener.connections().empty());
}

TEST (Overbridge, Outcomes)
{
    FakeInstrument confirming;
    FakeInstrument otherTrack (FakeInstrument::Answer::confirmOtherTrack);
    FakeInstrument silent (FakeInstrument::Answer::silent);
    const int refused = closedPort();
    FakeDirectory directory ({ { "Digitakt", keyFor (1), (uint32_t) confirming.listener.port, 0 },
                               { "Syntakt", keyFor (2), (uint32_t) otherTrack.listener.port, 0 },
                               { "Digitone", keyFor (3), (uint32_t) silent.listener.port, 0 },
                               { "Model:Cycles", keyFor (4), (uint32_t) refused, 0 } });
    FakeDirectory silentDirectory ({ { "Digitakt", keyFor (1), 46001, 0 } }, FakeDirectory::Mode::silent);

    struct Case { const char* device; int directoryPort; bool confirms; juce::String outcome; };
    const Case cases[] = {
        { "Digitakt", directory.listener.port, true, "" },
        { "Digitone", directory.listener.port, false, "" },
        { "Syntakt", directory.listener.port, true, "Syntakt didn't confirm the load (is Elektron's app or plug-in for it open?)" },
        { "Digitone", directory.listener.port, true, "Digitone didn't confirm the load (is Elektron's app or plug-in for it open?)" },
        { "Model:Cycles", directory.listener.port, true, "couldn't reach Model:Cycles in Overbridge" },
        { "Octatrack", directory.listener.port, true, "Octatrack isn't connected in Overbridge" },
        { "Digitakt", refused, true, noService },
        { "Digitakt", silentDirectory.listener.port, true, noService },
    };

    for (auto& c : cases)
        EXPECT_EQ (load (c.device, 1, 0, { 39, c.confirms }, testService (c.directoryPort)), c.outcome)
            << c.device << " on " << c.directoryPort;

    // With confirms clear the instrument got the load and was never waited on.
    EXPECT_GE (silent.listener.connections().size(), 1u);
    EXPECT_EQ (silent.loads.load(), 0);
}

TEST (OverbridgeThreads, LoadSoundAsyncPostsTheOutcomeToTheMessageThread)
{
    FakeInstrument instrument;
    FakeDirectory directory ({ { "Digitakt", keyFor (1), (uint32_t) instrument.listener.port, 0 } });
    ScopedService scoped (testService (directory.listener.port));

    juce::String outcome = "not called";
    bool onMessageThread = false;
    loadSoundAsync ("Digitakt", 7, 1, {}, [&] (const juce::String& text)
                    {
                        outcome = text;
                        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return outcome != "not called"; }));
    EXPECT_EQ (outcome, "");
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (runMessageLoopUntil ([] { return LoadQueue::shared().idle(); }));
}

TEST (OverbridgeThreads, NewerLoadReplacesAWaitingOne)
{
    // The first load is held by a slow confirmation while two more arrive.
    FakeInstrument instrument (FakeInstrument::Answer::confirm, 300);
    FakeDirectory directory ({ { "Digitakt", keyFor (1), (uint32_t) instrument.listener.port, 0 } });
    auto settings = testService (directory.listener.port);
    settings.confirmTimeoutMs = 5000;
    ScopedService scoped (settings);

    LoadQueue queue;
    std::vector<juce::String> outcomes (3, "not called");
    for (int i = 0; i < 3; ++i)
    {
        queue.submit ("Digitakt", (uint32_t) (10 + i), 0, {}, [&outcomes, i] (const juce::String& text) { outcomes[(size_t) i] = text; });
        if (i == 0)
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return instrument.listener.connections().size() == 1; }));
        }
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return outcomes[0] != "not called" && outcomes[2] != "not called"; }));
    EXPECT_EQ (outcomes[0], "");
    EXPECT_EQ (outcomes[1], replacedOutcome ("Digitakt"));
    EXPECT_EQ (outcomes[2], "");

    const auto loads = instrument.listener.connections();
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0], messageFrame (loadMessageBody (10, 0, 39)));
    EXPECT_EQ (loads[1], messageFrame (loadMessageBody (12, 0, 39)));
}

TEST (OverbridgeThreads, DestroyedQueueEndsItsLoadAndPostsNothing)
{
    FakeDirectory directory ({ { "Digitakt", keyFor (1), 46001, 0 } }, FakeDirectory::Mode::silent);
    auto settings = testService (directory.listener.port);
    settings.listTimeoutMs = 60000;   // only the stop can end this load early
    ScopedService scoped (settings);

    int calls = 0;
    std::optional<LoadQueue> queue;
    queue.emplace();
    queue->submit ("Digitakt", 1, 0, {}, [&calls] (const juce::String&) { ++calls; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return directory.listener.connections().size() == 1; }));
    queue->submit ("Digitakt", 2, 0, {}, [&calls] (const juce::String&) { ++calls; });
    queue->submit ("Digitakt", 3, 0, {}, [&calls] (const juce::String&) { ++calls; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls == 1; }));   // the replaced load's notice

    // Destroyed while the worker waits for a list that never comes: the
    // destructor ends that wait instead of sitting out its 60 s.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    queue.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30000.0);
    runMessageLoopFor (200);
    EXPECT_EQ (calls, 1);
}

TAVORIN_TEST_CHILD ("overbridge-exit-during-load")
{
    auto settings = testService (args[0].getIntValue());
    settings.listTimeoutMs = 60000;
    setService (settings);
    loadSoundAsync ("Digitakt", 1, 0, {}, [] (const juce::String&) {});
    // Leaves main while the load waits for a list that never comes: the
    // process's queue ends the load before the statics it uses go.
    juce::Thread::sleep (300);
    return LoadQueue::shared().idle() ? 3 : 0;
}

TEST (OverbridgeProcess, ExitDuringALoadEndsItCleanly)
{
    FakeDirectory directory ({ { "Digitakt", keyFor (1), 46001, 0 } }, FakeDirectory::Mode::silent);
    juce::ChildProcess child;
    Tavorin::Testing::KillOnExit killOnExit { child };
    ASSERT_TRUE (child.start (Tavorin::Testing::childCommand ("overbridge-exit-during-load", { juce::String (directory.listener.port) }), 0));
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (directory.listener.connections().size(), 1u);
}
