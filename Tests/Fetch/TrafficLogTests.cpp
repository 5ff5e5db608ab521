#include "Fetch/LoggingTransport.h"
#include "Fetch/SysExLink.h"
#include "Fetch/TrafficLog.h"
#include "Support/SimulatedSynth.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using Fetch::TrafficLog;
using Tavorin::Testing::SimulatedSynth;
using Message = std::vector<uint8_t>;

namespace
{
    Message sysExOfSize (size_t size)
    {
        Message m (size, 0x55);
        m.front() = 0xf0;
        m.back() = 0xf7;
        return m;
    }

    // "    0.012 s  >  F0 01 F7  (3 bytes)" with the time cut off.
    juce::String withoutTime (const juce::String& line)
    {
        EXPECT_TRUE (std::regex_search (line.toStdString(), std::regex ("^ *[0-9]+\\.[0-9]{3} s  "))) << line;
        EXPECT_GE (line.indexOf (" s  "), 9) << line;
        return line.fromFirstOccurrenceOf (" s  ", false, false);
    }

    juce::StringArray linesOf (const TrafficLog& log)
    {
        return juce::StringArray::fromLines (log.text());
    }
}

TEST (TrafficLog, ToHexWritesUpperCasePairs)
{
    EXPECT_EQ (Fetch::toHex ({ 0x01, 0xab, 0xff }, 512), "01 AB FF");
    EXPECT_EQ (Fetch::toHex ({}, 512), "");
    EXPECT_EQ (Fetch::toHex ({ 0x00, 0x10, 0x20 }, 2), "00 10 ...");

    Message many (600, 0x7f);
    const auto hex = Fetch::toHex (many, 512);
    EXPECT_EQ (hex.length(), 512 * 3 - 1 + 4);
    EXPECT_TRUE (hex.endsWith ("7F 7F ..."));
    EXPECT_EQ (Fetch::toHex (many, 600), Fetch::toHex (many, 65536));
}

TEST (TrafficLog, TimeStampsAreSecondsWithThreeDecimalsPaddedToNine)
{
    EXPECT_EQ (TrafficLog::timeStamp (12), "    0.012");
    EXPECT_EQ (TrafficLog::timeStamp (0), "    0.000");
    EXPECT_EQ (TrafficLog::timeStamp (61234.6), "   61.235");
    EXPECT_EQ (TrafficLog::timeStamp (12345678), "12345.678");
    EXPECT_EQ (TrafficLog::timeStamp (123456789), "123456.789");
}

TEST (TrafficLog, LinesCarryDirectionHexAndLength)
{
    TrafficLog log;
    log.note ("model test, ports in \"A\" out \"B\", channel 1");
    log.add ('>', { 0xf0, 0x41, 0xf7 });
    log.add ('<', { 0xf8, 0x00 });   // two bytes starting with F8: an ordinary line
    log.note ("done: 1 read, 0 failed");
    log.add ('>', {});

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (withoutTime (lines[0]), "#  model test, ports in \"A\" out \"B\", channel 1");
    EXPECT_EQ (withoutTime (lines[1]), ">  F0 41 F7  (3 bytes)");
    EXPECT_EQ (withoutTime (lines[2]), "<  F8 00  (2 bytes)");
    EXPECT_EQ (withoutTime (lines[3]), "#  done: 1 read, 0 failed");
    EXPECT_EQ (withoutTime (lines[4]), ">    (0 bytes)");
    EXPECT_FALSE (log.text().endsWithChar ('\n'));
}

TEST (TrafficLog, OnlyTheFirstSixteenRepliesAreShownInFull)
{
    TrafficLog log;
    const auto big = sysExOfSize (2000);
    for (int i = 0; i < 17; ++i)
        log.add ('<', big);
    log.add ('>', big);

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), 18);
    const auto full = "<  " + Fetch::toHex (big, 65536) + "  (2000 bytes)";
    const auto cutIn = "<  " + Fetch::toHex (big, 512) + "  (2000 bytes)";
    const auto cutOut = ">  " + Fetch::toHex (big, 512) + "  (2000 bytes)";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (withoutTime (lines[i]), full) << i;
    EXPECT_EQ (withoutTime (lines[16]), cutIn);
    EXPECT_EQ (withoutTime (lines[17]), cutOut);
}

TEST (TrafficLog, RealTimeBytesAreOnlyCounted)
{
    TrafficLog log;
    log.note ("header");
    log.add ('<', { 0xfe });
    log.add ('<', { 0xf8 });
    log.add ('<', { 0xf7 });   // not real-time: listed

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (withoutTime (lines[1]), "<  F7  (1 bytes)");
    EXPECT_EQ (lines[2], "(2 MIDI clock / active sensing bytes received, not listed)");
}

TEST (TrafficLog, AFullLogCountsWhatItLeavesOut)
{
    TrafficLog log;
    for (int i = 0; i < TrafficLog::maxLines; ++i)
        log.note ("n");
    log.add ('>', { 0xf0, 0xf7 });
    log.add ('<', { 0xfe });

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), TrafficLog::maxLines + 2);
    EXPECT_EQ (withoutTime (lines[TrafficLog::maxLines - 1]), "#  n");
    EXPECT_EQ (lines[TrafficLog::maxLines], "(1 more lines left out)");
    EXPECT_EQ (lines[TrafficLog::maxLines + 1], "(1 MIDI clock / active sensing bytes received, not listed)");
}

TEST (TrafficLog, AHeaderAloneIsOneLine)
{
    TrafficLog log;
    log.note ("model x");
    EXPECT_FALSE (log.text().containsChar ('\n'));
    EXPECT_EQ (withoutTime (log.text()), "#  model x");
    EXPECT_EQ (TrafficLog().text(), "");
}

TEST (LoggingTransport, LogsBothDirectionsAndPassesSysExOn)
{
    SimulatedSynth synth;
    synth.setResponder (SimulatedSynth::always ({ { 0xf0, 0x02, 0xf7 } }));
    TrafficLog log;
    {
        Fetch::LoggingTransport logging (synth, log);
        Fetch::SysExLink link (logging);
        const auto reply = link.request ({ 0xf0, 0x01, 0xf7 }, {}, 1, 5000, 0);
        EXPECT_EQ (reply.status, Fetch::ReplyStatus::ok);
        EXPECT_EQ (reply.messages, (std::vector<Message> { { 0xf0, 0x02, 0xf7 } }));

        synth.setFaults ({ .refuseSends = true });
        EXPECT_FALSE (logging.send ({ 0xf0, 0x03, 0xf7 }));
    }
    EXPECT_FALSE (synth.onSysEx) << "the logging transport took its callback away";

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (withoutTime (lines[0]), ">  F0 01 F7  (3 bytes)");
    EXPECT_EQ (withoutTime (lines[1]), "<  F0 02 F7  (3 bytes)");
    EXPECT_EQ (withoutTime (lines[2]), ">  F0 03 F7  (3 bytes)");
    EXPECT_EQ (withoutTime (lines[3]), "#  the port refused that message");
}

TEST (LoggingTransport, LeavesControlChangesToTheWrappedTransport)
{
    SimulatedSynth synth;
    int wrappedControlChanges = 0, loggedControlChanges = 0;
    synth.onControlChange = [&] (const Message&) { ++wrappedControlChanges; };
    TrafficLog log;
    Fetch::LoggingTransport logging (synth, log);
    logging.onControlChange = [&] (const Message&) { ++loggedControlChanges; };

    synth.deliverNow ({ 0xb0, 0x07, 0x10 });
    EXPECT_EQ (wrappedControlChanges, 1);
    EXPECT_EQ (loggedControlChanges, 0);
    EXPECT_EQ (log.text(), "");
    synth.onControlChange = nullptr;
}

TEST (LoggingTransportThreads, CancelAndDestroyDuringLoggedTrafficIsRaceFree)
{
    SimulatedSynth synth;
    synth.setLatencyMs (0);
    synth.setResponder (SimulatedSynth::always ({ sysExOfSize (300), sysExOfSize (40) }));
    TrafficLog log;

    for (int round = 0; round < 10; ++round)
    {
        auto logging = std::make_unique<Fetch::LoggingTransport> (synth, log);
        auto link = std::make_unique<Fetch::SysExLink> (*logging);
        for (int i = 0; i < 30; ++i)
            synth.emit (sysExOfSize (10), 0.2 * i);

        std::thread worker ([&] {
            while (! link->cancelled)
            {
                link->request ({ 0xf0, 0x01, 0xf7 }, {}, 2, 40, 5);
                log.note ("step");
            }
        });
        std::thread stopper ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (round % 4));
            link->cancel();
        });
        stopper.join();
        worker.join();

        for (int i = 0; i < 10; ++i)
            synth.emit (sysExOfSize (10));
        link.reset();
        logging.reset();
    }
    EXPECT_TRUE (synth.waitUntilQuiet (5000));
    EXPECT_TRUE (log.text().isNotEmpty());
}
