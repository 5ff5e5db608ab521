#include "Services/Report.h"

#include "Store/UserFolders.h"
#include "Support/LocalHttpServer.h"
#include "Support/MessageLoop.h"
#include "Support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>

using Tavorin::Testing::CompletionRecord;
using Tavorin::Testing::LocalHttpServer;
using Tavorin::Testing::runMessageLoopFor;
using Tavorin::Testing::runMessageLoopUntil;
namespace Report = Fetch::Report;

namespace
{
    // Slot status values as the fetcher stores them.
    namespace SlotStatus
    {
        enum : int { ok = 0, noReply = 1, badReply = 2, cancelled = 3, empty = 4 };
    }

    Fetch::SlotResult slot (const juce::String& bank, int program, int status, const juce::String& name = {},
                            const juce::String& category = {}, int firstMessageBytes = 0)
    {
        Fetch::SlotResult s;
        s.bankName = bank;
        s.program = program;
        s.status = status;
        s.name = name;
        s.category = category;

        if (firstMessageBytes > 0)
        {
            s.messages.push_back (std::vector<uint8_t> ((size_t) firstMessageBytes, 0x10));
            s.messages.push_back ({ 0xf0, 0xf7 });
        }

        return s;
    }

    Report::Run synthRead()
    {
        Report::Run run;
        run.modelId = "poly-8";
        run.modelName = "Poly 8";
        run.support = 1;
        run.inPort = "Poly 8 MIDI In";
        run.outPort = "Poly 8 MIDI Out";
        run.channel = 3;
        run.deviceId = 0;
        run.result.slots = { slot ("A", 0, SlotStatus::ok, "Brass 1", "Lead", 10),
                             slot ("A", 1, SlotStatus::badReply, "Junk", "Junk", 5),
                             slot ("B", 0, SlotStatus::ok, "Pad"),
                             slot ("B", 1, SlotStatus::noReply),
                             slot ("B", 2, SlotStatus::empty),
                             slot ("B", 3, SlotStatus::cancelled) };
        run.result.stoppedEarly = true;
        run.result.message = "Bank numbers: the synth answers to the other numbers.";
        run.result.traffic = "12:00:00.000 > F0 7E 7F 06 01 F7\n12:00:00.031 < F0 7E 00 06 02 F7\n";
        return run;
    }

    juce::String systemLine()
    {
        return "Tavorin 1.3.7, " + Service::osName() + " " + Service::osVersion() + ", " + Service::architecture();
    }

    juce::StringArray linesOf (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addTokens (text, "\n", "");
        return lines;
    }

    class ReportThreads : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            savedAddress = Service::baseAddress();
            Report::sentFile().deleteFile();
        }

        void TearDown() override
        {
            Service::setBaseAddress (savedAddress);
            Report::sentFile().deleteFile();
            Service::idFile().deleteFile();
        }

        juce::String savedAddress;
    };
}

//==============================================================================
TEST (ReportText, ReadFromTheSynth)
{
    auto home = Tavorin::UserFolders::homeFolder().getFullPathName();
    auto text = Report::problemReportText (synthRead(), "  It stopped at " + home + "/Sounds/dump.syx \n\n");

    EXPECT_EQ (text,
               "Tavorin problem report\n"
                   + systemLine() + "\n"
                   "Model: Poly 8 (poly-8), spec-based\n"
                   "Read: asking the synth\n"
                   "Ports: in \"[name 1]\", out \"[name 2]\", MIDI channel 3, device id 0\n"
                   "Result: 2 read, 2 failed, 1 empty, stopped early\n"
                   "Message shown: Bank numbers: the synth answers to the other numbers.\n"
                   "\n"
                   "What happened (written by the user):\n"
                   "It stopped at ~/[folder 1]/[file 1].syx\n"
                   "\n"
                   "Slots:\n"
                   "  A 1: ok  [Brass 1] Lead  10 bytes\n"
                   "  A 2: bad reply  5 bytes\n"
                   "  B 1: ok  [Pad]\n"
                   "  B 2: no reply\n"
                   "  B 3: empty\n"
                   "  B 4: cancelled\n"
                   "\n"
                   "MIDI traffic (> to the synth, < from the synth):\n"
                   "12:00:00.000 > F0 7E 7F 06 01 F7\n"
                   "12:00:00.031 < F0 7E 00 06 02 F7\n");
}

TEST (ReportText, ReadFromAFileAndFromListening)
{
    Report::Run run;
    run.modelId = "fm-6";
    run.modelName = "FM 6";
    run.support = 7;
    run.source = Report::fromFile;
    run.fileName = "bank.syx";
    run.fileMessages = 12;
    run.fileDumps = 10;
    run.fileUnplaced = 1;

    auto lines = linesOf (Report::problemReportText (run, " \r\n \t "));
    EXPECT_EQ (lines[2], "Model: FM 6 (fm-6), experimental");
    EXPECT_EQ (lines[3], "Read: from the file bank.syx");
    EXPECT_EQ (lines[4], "File: 12 SysEx messages, 10 looked like program dumps, 1 didn't fit a slot");
    EXPECT_EQ (lines[5], "Result: 0 read, 0 failed, 0 empty");
    EXPECT_EQ (lines[6], "");
    EXPECT_EQ (lines[8], "(nothing written)");
    EXPECT_EQ (lines[11], "  (none)");
    EXPECT_EQ (lines[14], "(none recorded)");
    EXPECT_EQ (lines.size(), 16); // the final line end leaves an empty last token

    run.source = Report::fromListening;
    run.support = 0;
    run.deviceId = -1;
    run.inPort = "In";
    run.outPort = "Out";
    lines = linesOf (Report::problemReportText (run, {}));
    EXPECT_EQ (lines[2], "Model: FM 6 (fm-6), verified");
    EXPECT_EQ (lines[3], "Read: a dump started on the synth");
    EXPECT_EQ (lines[4], "Ports: in \"[name 1]\", out \"[name 2]\", MIDI channel 1");
}

TEST (ReportText, SlotLinesStopAt300)
{
    struct Case
    {
        int slots;
        bool ellipsis;
    };

    const Case cases[] = { { 300, false }, { 301, true }, { 600, true } };

    for (const auto& c : cases)
    {
        auto run = synthRead();
        run.result.slots.clear();
        for (int i = 0; i < c.slots; ++i)
            run.result.slots.push_back (slot ("C", i, SlotStatus::ok, "P" + juce::String (i)));

        auto lines = linesOf (Report::problemReportText (run, "x"));
        auto first = lines.indexOf ("Slots:") + 1;

        EXPECT_EQ (lines[first], "  C 1: ok  [P0]");
        EXPECT_EQ (lines[first + 299], "  C 300: ok  [P299]");
        EXPECT_EQ (lines[first + 300], c.ellipsis ? "  ..." : "") << c.slots;
        EXPECT_EQ (lines[first + (c.ellipsis ? 301 : 300)], "");
    }
}

TEST (ReportText, WordTablesAndFileLineEnds)
{
    EXPECT_EQ (Report::statusWord (0), "ok");
    EXPECT_EQ (Report::statusWord (4), "empty");
    EXPECT_EQ (Report::statusWord (5), "");
    EXPECT_EQ (Report::statusWord (-1), "");
    EXPECT_EQ (Report::supportWord (1), "spec-based");
    EXPECT_EQ (Report::supportWord (-3), "experimental");
    EXPECT_EQ (Report::sourceWord (1), "listen");
    EXPECT_EQ (Report::withFileLineEnds ("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
}

TEST (ReportText, WorksPropertiesClampPrograms)
{
    auto run = synthRead();
    run.result.slots.assign (150000, slot ("A", 0, SlotStatus::ok, "x"));

    auto p = Report::worksProperties (run);
    EXPECT_EQ (p["model"].toString(), "poly-8");
    EXPECT_EQ ((int) p["programs"], 100000);
    EXPECT_EQ (p["source"].toString(), "synth");
}

TEST (ReportSentFile, WholeLinesCount)
{
    auto file = Report::sentFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("alpha-1\r\nbeta\npoly-8 \r\n", false, false, nullptr));

    EXPECT_TRUE (Report::wasReported ("alpha-1"));
    EXPECT_TRUE (Report::wasReported ("beta"));
    EXPECT_FALSE (Report::wasReported ("poly-8"));
    EXPECT_FALSE (Report::wasReported ("alpha"));
    EXPECT_FALSE (Report::wasReported (""));

    file.deleteFile();
    EXPECT_FALSE (Report::wasReported ("beta"));
}

//==============================================================================
TEST_F (ReportThreads, FileReadsDoNotCount)
{
    LocalHttpServer server;
    ASSERT_TRUE (Service::setBaseAddress (server.baseUrl() + "/v1/"));

    auto run = synthRead();
    run.source = Report::fromFile;

    CompletionRecord outcome;
    Report::sendWorks (run, outcome.callback());
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Only reads from the synth count.");

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (server.connectionCount(), 0);
    EXPECT_FALSE (Report::sentFile().exists());
}

TEST_F (ReportThreads, SuccessAddsTheModelOnce)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::withStatus (202); });
    ASSERT_TRUE (Service::setBaseAddress (server.baseUrl() + "/v1/"));

    auto run = synthRead();
    run.source = Report::fromListening;

    CompletionRecord outcome;
    Report::sendWorks (run, outcome.callback());
    ASSERT_TRUE (outcome.waitForCall());
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.message, "the server answered 202");

    auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/v1/events");
    auto event = juce::JSON::parse (requests[0].bodyText())["events"][0];
    EXPECT_EQ (event["type"].toString(), "synth_works");
    EXPECT_TRUE ((bool) event["ok"]);
    EXPECT_TRUE (requests[0].bodyText().contains ("\"p\": {\"model\": \"poly-8\", \"programs\": 2, \"source\": \"listen\"}"));

    EXPECT_EQ (Report::sentFile().loadFileAsString(), "poly-8\r\n");
    EXPECT_TRUE (Report::wasReported ("poly-8"));

    run.modelId = "fm-6";
    CompletionRecord second;
    Report::sendWorks (run, second.callback());
    ASSERT_TRUE (second.waitForCall());
    EXPECT_EQ (Report::sentFile().loadFileAsString(), "poly-8\r\nfm-6\r\n");
}

TEST_F (ReportThreads, FailedSendLeavesTheFileAsItWas)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::withStatus (500); });
    ASSERT_TRUE (Service::setBaseAddress (server.baseUrl() + "/v1/"));
    Report::sentFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (Report::sentFile().replaceWithText ("alpha-1\r\n", false, false, nullptr));

    CompletionRecord outcome;
    Report::sendWorks (synthRead(), outcome.callback());
    ASSERT_TRUE (outcome.waitForCall());

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "the server answered 500");
    EXPECT_EQ (Report::sentFile().loadFileAsString(), "alpha-1\r\n");
    EXPECT_FALSE (Report::wasReported ("poly-8"));
}

//==============================================================================
namespace
{
    // PATH for one test, with a stand-in mail command that writes its arguments down.
    class FakeMailCommand
    {
    public:
        explicit FakeMailCommand (bool install)
        {
            dir.createDirectory();

            if (install)
            {
                auto script = dir.getChildFile ("xdg-email");
                script.replaceWithText ("#!/bin/sh\n"
                                        "out=\"$(dirname \"$0\")/args.txt\"\n"
                                        "for a in \"$@\"; do printf '%s\\n<end>\\n' \"$a\"; done > \"$out.tmp\"\n"
                                        "mv \"$out.tmp\" \"$out\"\n",
                                        false, false, nullptr);
                script.setExecutePermission (true);
            }

            path.emplace ("PATH", (dir.getFullPathName() + ":/usr/bin:/bin").toStdString());
        }

        ~FakeMailCommand()
        {
            path.reset();
            dir.deleteRecursively();
        }

        // The arguments the command got, once it has run.
        juce::StringArray arguments() const
        {
            auto file = dir.getChildFile ("args.txt");
            auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (! file.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);

            return split (file.loadFileAsString());
        }

        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("tavorin-mail-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    private:
        static juce::StringArray split (juce::String text)
        {
            juce::StringArray parts;
            const juce::String end = "\n<end>\n";

            while (text.contains (end))
            {
                parts.add (text.upToFirstOccurrenceOf (end, false, false));
                text = text.fromFirstOccurrenceOf (end, false, false);
            }

            return parts;
        }

        std::optional<Tavorin::Testing::ScopedEnvironment> path;
    };
}

TEST (ReportMail, AsksTheMailProgramWithAnArgumentList)
{
    FakeMailCommand mail (true);
    auto attachment = mail.dir.getChildFile ("Report 2026-12-26.txt");
    ASSERT_TRUE (attachment.replaceWithText ("report"));
    auto marker = mail.dir.getChildFile ("pwned");

    auto body = "Line one\nLine two $(touch " + marker.getFullPathName() + ") `touch " + marker.getFullPathName() + "`; echo";
    EXPECT_TRUE (composeMailWithAttachment ("support@tavorin.example", "Tavorin: problem \"report\"", body, attachment));

    auto args = mail.arguments();
    ASSERT_EQ (args.size(), 8);
    EXPECT_EQ (args[0], "--utf8");
    EXPECT_EQ (args[1], "--subject");
    EXPECT_EQ (args[2], "Tavorin: problem \"report\"");
    EXPECT_EQ (args[3], "--body");
    EXPECT_EQ (args[4], body);
    EXPECT_EQ (args[5], "--attach");
    EXPECT_EQ (args[6], attachment.getFullPathName());
    EXPECT_EQ (args[7], "support@tavorin.example");
    EXPECT_FALSE (marker.exists());
}

TEST (ReportMail, AnswersFalseWithoutMailProgramOrUsableItems)
{
    {
        FakeMailCommand none (false);
        auto attachment = none.dir.getChildFile ("r.txt");
        ASSERT_TRUE (attachment.replaceWithText ("report"));
        EXPECT_FALSE (composeMailWithAttachment ("support@tavorin.example", "s", "b", attachment));
    }

    FakeMailCommand mail (true);
    auto attachment = mail.dir.getChildFile ("r.txt");
    ASSERT_TRUE (attachment.replaceWithText ("report"));
    EXPECT_FALSE (composeMailWithAttachment ("support@tavorin.example", "s", "b", mail.dir.getChildFile ("missing.txt")));
    EXPECT_FALSE (composeMailWithAttachment ("--attach=/etc/passwd", "s", "b", attachment));
    EXPECT_FALSE (composeMailWithAttachment ("not an address", "s", "b", attachment));
    EXPECT_FALSE (mail.dir.getChildFile ("args.txt").exists());
}
