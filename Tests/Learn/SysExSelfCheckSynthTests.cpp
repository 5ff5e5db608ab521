// The list check against a simulated synth: the model and read steps, and whole
// checks of embedded lists (a Roland DT1 list and a template list) through to
// the record and the log.
#include "Fetch/DumpFile.h"
#include "Learn/LearnFixtures.h"
#include "Learn/ParamLearn.h"
#include "Learn/SelfCheckKnob.h"
#include "Learn/SelfCheckProbes.h"
#include "Learn/SelfCheckReport.h"
#include "Learn/SelfCheckTestWrite.h"
#include "Learn/SysExSelfCheck.h"
#include "Plugin/SysExReader.h"
#include "Support/ListSynth.h"
#include "Support/RolandMemory.h"
#include "Support/ScopedEnvironment.h"
#include "Support/SharedData.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <map>
#include <optional>

namespace SelfCheck = Parameters::SelfCheck;
using Bytes = std::vector<uint8_t>;
using Parameters::SysExEncoding;
using namespace Tavorin::Testing;

namespace
{
    const Bytes identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };

    // F0 7E dev 06 02, maker 41, family 14 00, member 02 00, version, F7.
    Bytes identityReply (uint8_t familyLow, uint8_t deviceId = 0x10)
    {
        return { 0xf0, 0x7e, deviceId, 0x06, 0x02, 0x41, 0x14, familyLow, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0xf7 };
    }

    SelfCheck::Step modelStep (const Parameters::SynthConfig& list, ListSynth& synth)
    {
        Fetch::SysExLink link (synth.synth);
        return SelfCheck::checkModel (list, link);
    }

    // The DT1 messages a D-50 sends while its control for the row is turned.
    std::vector<Bytes> rolandSweep (const Parameters::ParamDef& row, int from, int to)
    {
        std::vector<Bytes> out;
        for (int v = from; v <= to; ++v)
            out.push_back (RolandMemory::dt1 ({ 0x14 }, 0x00, row.sysexAddress, { (uint8_t) v }));
        return out;
    }

    std::vector<Bytes> dx7Sweep (const Parameters::ParamDef& row, int from, int to)
    {
        std::vector<Bytes> out;
        for (int v = from; v <= to; ++v)
            out.push_back ({ 0xf0, 0x43, 0x10, row.sysexAddress[0], row.sysexAddress[1], (uint8_t) v, 0xf7 });
        return out;
    }

    // Listens on a worker thread while the synth's knob is turned.
    SelfCheck::Step turnKnob (const Parameters::SynthConfig& list, ListSynth& synth, int row,
                              const std::vector<Bytes>& sweep)
    {
        auto step = std::async (std::launch::async, [&] { return SelfCheck::checkKnob (list, synth.synth, row); });
        synth.turnWhenListening (sweep);
        return step.get();
    }
}

TEST (SysExSelfCheckModel, ComparesTheIdentityReply)
{
    auto withFamily = smallRolandList();
    withFamily.sysexDevice.identityManufacturer = { 0x41 };
    withFamily.sysexDevice.identityFamily = { 0x14, 0x00 };
    withFamily.sysexDevice.identityMember = { 0x02, 0x00 };

    struct Case { const char* what; Parameters::SynthConfig list; Bytes reply; int status; const char* text; };
    const Case cases[] = {
        { "the list's model", withFamily, identityReply (0x00), SelfCheck::statusOk, "The synth says it is the model this list is for." },
        { "from another device ID", withFamily, identityReply (0x00, 0x05), SelfCheck::statusOk, "The synth says it is the model this list is for." },
        { "another model", withFamily, identityReply (0x01), SelfCheck::statusBad, "The synth says it is a different model than this list is for." },
        { "no model code in the list", smallRolandList(), identityReply (0x00), SelfCheck::statusNone,
          "The synth answered, but this list has no model code to compare with. The answer goes in the report." },
    };
    for (const auto& c : cases)
    {
        ListSynth::Options options;
        options.identityReply = c.reply;
        ListSynth synth (c.list.sysexDevice, options);
        const auto step = modelStep (c.list, synth);
        EXPECT_EQ (step.name, "Model");
        EXPECT_EQ (step.status, c.status) << c.what;
        EXPECT_EQ (step.text, c.text) << c.what;
        EXPECT_EQ (step.lines, juce::StringArray (juce::String ("> F0 7E 7F 06 01 F7"), "< " + SelfCheck::hex (c.reply))) << c.what;
        EXPECT_FALSE (synth.isListening()) << "the link's callback is gone";
    }
}

TEST (SysExSelfCheckModel, SilenceAndARefusedPort)
{
    ListSynth silent (smallRolandList().sysexDevice);
    const auto none = modelStep (smallRolandList(), silent);
    EXPECT_EQ (none.status, SelfCheck::statusNone);
    EXPECT_EQ (none.text, "The synth didn't say which model it is. Many older synths never answer this question, so this is fine.");
    EXPECT_EQ (none.lines, juce::StringArray ("> F0 7E 7F 06 01 F7"));

    ListSynth refusing (smallRolandList().sysexDevice);
    SimulatedSynth::Faults faults;
    faults.refuseSends = true;
    refusing.synth.setFaults (faults);
    const auto bad = modelStep (smallRolandList(), refusing);
    EXPECT_EQ (bad.status, SelfCheck::statusBad);
    EXPECT_EQ (bad.text, "Tavorin couldn't send to the synth's MIDI port.");
}

TEST (SysExSelfCheckRead, ReadsAndChecksTheRanges)
{
    const auto list = smallRolandList();
    {
        ListSynth synth (list.sysexDevice);
        synth.poke ({ 0x00, 0x00, 0x00 }, { 4, 10 });
        const auto step = SelfCheck::checkRead (list, synth.synth);
        EXPECT_EQ (step.name, "Read");
        EXPECT_EQ (step.status, SelfCheck::statusOk);
        EXPECT_EQ (step.text, "Tavorin read 2 values, all inside their ranges.");
        EXPECT_EQ (step.lines, juce::StringArray ("1 requests, 1 answered, 2 values"));
    }
    {
        // Two rows far apart take two requests; the synth answers the first only.
        auto apart = list;
        apart.params[1].sysexAddress = { 0x00, 0x01, 0x00 };
        ListSynth::Options once;
        once.rq1Answers = 1;
        ListSynth synth (list.sysexDevice, once);
        const auto step = SelfCheck::checkRead (apart, synth.synth);
        EXPECT_EQ (step.status, SelfCheck::statusBad);
        EXPECT_EQ (step.text, "1 of 2 requests were answered and 0 values were outside their range.");
        EXPECT_EQ (step.lines, juce::StringArray ("2 requests, 1 answered, 1 values"));
    }
}

TEST (SysExSelfCheckRead, SilenceErrorsAndListsThatCannotBeRead)
{
    const auto list = smallRolandList();

    ListSynth::Options silentOptions;
    silentOptions.rq1Answers = 0;
    ListSynth silent (list.sysexDevice, silentOptions);
    const auto none = SelfCheck::checkRead (list, silent.synth);
    EXPECT_EQ (none.status, SelfCheck::statusNone);
    EXPECT_EQ (none.text, "The synth didn't answer the read requests. Check that it receives SysEx and that the device ID matches.");

    ListSynth refusing (list.sysexDevice);
    SimulatedSynth::Faults faults;
    faults.refuseSends = true;
    refusing.synth.setFaults (faults);
    const auto bad = SelfCheck::checkRead (list, refusing.synth);
    EXPECT_EQ (bad.status, SelfCheck::statusBad);
    EXPECT_EQ (bad.text, Parameters::SysExReader::sendFailedError);

    const auto dx7 = embeddedList ("Yamaha DX7");
    ListSynth untouched (dx7.sysexDevice);
    const auto skipped = SelfCheck::checkRead (dx7, untouched.synth);
    EXPECT_EQ (skipped.status, SelfCheck::statusSkipped);
    EXPECT_EQ (skipped.text, "Tavorin can't read this synth's sound yet, so this step is skipped.");
    EXPECT_EQ (untouched.synth.sentCount(), 0u);
}

TEST (SysExSelfCheckWhole, RolandDt1ListFromTheEmbeddedSet)
{
    TempFolder temp;
    ScopedEnvironment prefs ("TAVORIN_PREFS_DIR", temp.get().getFullPathName().toStdString());

    const auto list = embeddedList ("Roland D-50");
    ASSERT_TRUE (SelfCheck::canCheck (list));
    ASSERT_TRUE (SelfCheck::canReadSound (list));

    ListSynth::Options options;
    options.identityReply = identityReply (0x00);
    options.deviceId = 0x00;
    ListSynth synth (list.sysexDevice, options);
    const auto cutoffRow = rowIndex (list, "Upper Partial 1", "TVF Cutoff Frequency");
    const auto resonanceRow = rowIndex (list, "Upper Partial 1", "TVF Resonance");
    const auto& cutoff = list.params[(size_t) cutoffRow];
    synth.poke (cutoff.sysexAddress, { 70, 12 });

    std::vector<SelfCheck::Step> steps;
    steps.push_back (modelStep (list, synth));
    steps.push_back (SelfCheck::checkRead (list, synth.synth));
    EXPECT_EQ (steps[0].status, SelfCheck::statusNone);   // the companion has no model code
    EXPECT_EQ (steps[1].status, SelfCheck::statusOk) << steps[1].text;
    EXPECT_EQ (steps[1].lines[0], "7 requests, 7 answered, " + juce::String (list.params.size()) + " values");

    const auto probes = SelfCheck::chooseProbes (list, 2);
    ASSERT_EQ (probes, (std::vector<int> { cutoffRow, resonanceRow }));

    std::vector<int> recognised;
    for (const auto row : probes)
    {
        steps.push_back (turnKnob (list, synth, row, rolandSweep (list.params[(size_t) row], 20, 30)));
        EXPECT_EQ (steps.back().status, SelfCheck::statusOk) << steps.back().text;
        if (steps.back().status == SelfCheck::statusOk)
            recognised.push_back (row);
    }
    EXPECT_EQ (steps[2].text, "Tavorin recognised Upper Partial 1 TVF Cutoff Frequency (value 20).");

    // The knob sweeps changed nothing in the synth's memory: only the test write does.
    const auto plan = SelfCheck::planWrite (list, recognised);
    ASSERT_EQ (plan.row, cutoffRow);
    steps.push_back (SelfCheck::runWrite (list, synth.synth, recognised, plan, true));
    EXPECT_EQ (steps.back().name, "Write: Upper Partial 1 TVF Cutoff Frequency");
    EXPECT_EQ (steps.back().status, SelfCheck::statusOk) << steps.back().text;
    EXPECT_EQ (steps.back().text, "Tavorin set Upper Partial 1 TVF Cutoff Frequency to 95, read it back, and put the old value back.");

    const auto writes = synth.writes();
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0], std::make_pair (cutoff.sysexAddress, Bytes { 95 }));
    EXPECT_EQ (writes[1], std::make_pair (cutoff.sysexAddress, Bytes { 70 }));
    EXPECT_EQ (synth.peek (cutoff.sysexAddress, 2), (Bytes { 70, 12 }));

    EXPECT_EQ (SelfCheck::verdictWord (steps), "ok");
    ASSERT_TRUE (SelfCheck::recordSettled (list));
    EXPECT_TRUE (SelfCheck::isSettled (list));
    EXPECT_FALSE (SelfCheck::canCheck (list));
    EXPECT_TRUE (SelfCheck::settledFile().loadFileAsString().startsWith ("roland-d-50:"));

    const auto text = SelfCheck::reportText (list, steps, "1.3.7", "12");
    EXPECT_TRUE (text.contains ("\nList: Roland D-50 (" + SelfCheck::listKey (list) + ", ships with Tavorin)\n"));
    EXPECT_TRUE (text.contains ("\nMIDI channel 1, device ID 0\n"));
    EXPECT_TRUE (text.contains ("\nResult: ok\n"));
    EXPECT_TRUE (text.contains ("\n\nModel: none\n"));
    EXPECT_TRUE (text.contains ("\n\nRead: ok\n"));
    EXPECT_TRUE (text.contains ("\n\nKnob: Upper Partial 1 TVF Resonance: ok\n"));
    EXPECT_TRUE (text.contains ("\n\nWrite: Upper Partial 1 TVF Cutoff Frequency: ok\n"));
    EXPECT_TRUE (text.contains ("\n  was 70, sent 95, read back 95, put back 70\n"));
}

TEST (SysExSelfCheckWhole, TemplateListFromTheEmbeddedSet)
{
    TempFolder temp;
    ScopedEnvironment prefs ("TAVORIN_PREFS_DIR", temp.get().getFullPathName().toStdString());

    const auto list = embeddedList ("Yamaha DX7");
    ASSERT_TRUE (SelfCheck::canCheck (list));
    ASSERT_FALSE (SelfCheck::canReadSound (list));

    ListSynth::Options options;
    options.templateAddressBytes = 2;
    ListSynth synth (list.sysexDevice, options);

    std::vector<SelfCheck::Step> steps;
    steps.push_back (modelStep (list, synth));
    steps.push_back (SelfCheck::checkRead (list, synth.synth));
    EXPECT_EQ (steps[0].status, SelfCheck::statusNone);
    EXPECT_EQ (steps[1].status, SelfCheck::statusSkipped);

    std::vector<int> recognised;
    for (const auto row : SelfCheck::chooseProbes (list, 2))
    {
        steps.push_back (turnKnob (list, synth, row, dx7Sweep (list.params[(size_t) row], 0, 9)));
        EXPECT_EQ (steps.back().status, SelfCheck::statusOk) << steps.back().text;
        recognised.push_back (row);
    }
    ASSERT_EQ (recognised.size(), 2u);
    EXPECT_TRUE (synth.writes().empty());

    const auto plan = SelfCheck::planWrite (list, recognised);
    ASSERT_EQ (plan.row, recognised[0]);
    const auto& row = list.params[(size_t) plan.row];
    steps.push_back (SelfCheck::runWrite (list, synth.synth, recognised, plan, false));
    EXPECT_EQ (steps.back().status, SelfCheck::statusSkipped);   // the user says whether the synth changed
    EXPECT_EQ (synth.parameterData (row.sysexAddress), Bytes { (uint8_t) plan.value });
    EXPECT_EQ (synth.synth.sent().back().bytes,
               (Bytes { 0xf0, 0x43, 0x10, row.sysexAddress[0], row.sysexAddress[1], (uint8_t) plan.value, 0xf7 }));

    EXPECT_EQ (SelfCheck::verdictWord (steps), "ok");
    ASSERT_TRUE (SelfCheck::recordSettled (list));
    EXPECT_FALSE (SelfCheck::canCheck (list));
    const auto text = SelfCheck::reportText (list, steps, "1.3.7", "12");
    EXPECT_TRUE (text.contains ("\nList: Yamaha DX7 (" + SelfCheck::listKey (list) + ", ships with Tavorin)\n"));
    EXPECT_TRUE (text.contains ("\n\nRead: skipped\n  Tavorin can't read this synth's sound yet, so this step is skipped.\n"));
    EXPECT_TRUE (text.contains ("\n\nWrite: " + row.section + " " + row.name + ": skipped\n"));
}

TEST (SysExSelfCheckWhole, ARealD50WorkingPatchDumpMatchesTheListsRows)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("dumps");
    const auto dump = Tavorin::Testing::sharedData ("dumps").getChildFile ("Roland_D50/vibraphone edit buffer.syx");
    ASSERT_TRUE (dump.existsAsFile()) << dump.getFullPathName();

    Fetch::DumpFile::Messages messages;
    juce::String error;
    ASSERT_TRUE (Fetch::DumpFile::load (dump, messages, error)) << error;
    const auto list = embeddedList ("Roland D-50");

    // Every block of the dump is read as the rows it covers, each once, every value in range.
    std::map<int, int> seen;
    for (const auto& m : messages)
        for (const auto& match : SelfCheck::matchIncoming (list, m))
        {
            EXPECT_TRUE (match.inRange) << list.params[(size_t) match.row].name << " = " << match.value;
            ++seen[match.row];
        }
    EXPECT_EQ (seen.size(), list.params.size());
    for (const auto& [row, count] : seen)
        EXPECT_EQ (count, 1) << list.params[(size_t) row].name;

    // Heard while learning, the dump is a list's own message: an existing row, never a new one.
    const auto learned = Parameters::Learn::analyse (list, messages);
    EXPECT_EQ (learned.kind, Parameters::Learn::Result::existing) << learned.message;
}
