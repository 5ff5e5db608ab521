#include "Plugin/ParameterMidiBridge.h"

#include "ParameterFixtures.h"
#include "../Support/MidiCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tavorin::Testing;
using Bytes = std::vector<uint8_t>;

namespace
{
    // The least processor that owns the 32 slots, as the plug-in does.
    class SlotsProcessor : public juce::AudioProcessor
    {
    public:
        SlotsProcessor()
        {
            juce::AudioProcessorParameterGroup group ("tavorin-slots", "Tavorin", "|");

            for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
            {
                auto slot = std::make_unique<Parameters::SlotParameter> (i, mapper);
                slots.push_back (slot.get());
                group.addChild (std::move (slot));
            }
            setParameterTree (std::move (group));
            registry.attach (mapper, slots);
        }

        const juce::String getName() const override { return "Slots"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        Parameters::SlotMapper mapper;
        std::vector<Parameters::SlotParameter*> slots;
        Parameters::ParameterRegistry registry;
    };

    struct BridgeFixture
    {
        BridgeFixture()
        {
            auto list = configOf ({ ccParam ("Amp", "Level", 7), nrpnParam ("Filter", "Cutoff", 1, 2, 0, 16383),
                                    ccParam ("Amp", "Pan", -1) },
                                  { "Amp::Level", "Filter::Cutoff", "Amp::Pan" });
            list.midiChannel = 3;
            processor.registry.replaceConfig (list);

            sender.output = [this] (juce::MidiMessage m)
            {
                std::scoped_lock lock (mutex);
                sent.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            };
            bridge.onEdited = [this] (const juce::String& id, int value)
            {
                std::scoped_lock lock (mutex);
                edits.emplace_back (id, value);
            };
            bridge.attachTo (processor);
        }

        void set (int slot, int value)
        {
            auto* p = processor.slots[(size_t) slot];
            p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
        }

        SlotsProcessor processor;
        MidiOutSender sender;
        Parameters::ParameterMidiBridge bridge { processor.mapper, sender };
        std::mutex mutex;
        std::vector<Bytes> sent;
        std::vector<std::pair<juce::String, int>> edits;
    };
}

TEST (ParameterMidiBridge, DefaultModeSendsAndRecordsNothing)
{
    BridgeFixture f;
    ASSERT_TRUE (f.bridge.suppressed.load());

    f.set (0, 100);
    EXPECT_TRUE (f.sent.empty());
    EXPECT_TRUE (f.edits.empty());

    CapturedLog log;
    f.set (0, 90);
    f.set (5, 1);
    EXPECT_EQ (log.lines(), (juce::StringArray { "[MIDI skip] suppressed (not in Modified mode) - slot 0 name=\"Level\" value=90",
                                                 "[MIDI skip] suppressed (not in Modified mode) - slot 5 name=\"unmapped\" value=1" }));
}

TEST (ParameterMidiBridge, ModifiedModeSendsThroughTheSchedulerAndRecords)
{
    BridgeFixture f;
    f.bridge.suppressed = false;
    std::vector<std::pair<juce::String, Parameters::ParameterMidiBridge::PendingSend>> scheduled;
    f.bridge.scheduler = [&] (const juce::String& id, Parameters::ParameterMidiBridge::PendingSend send)
    {
        scheduled.emplace_back (id, std::move (send));
    };

    CapturedLog log;
    f.set (0, 100);
    f.set (1, 200);

    ASSERT_EQ (scheduled.size(), 2u);
    EXPECT_EQ (scheduled[0].first, "Amp::Level");
    EXPECT_TRUE (f.sent.empty());

    // A reload meanwhile: the send still goes with the list of its edit.
    f.processor.registry.replaceConfig ({});
    for (auto& s : scheduled)
        s.second();

    EXPECT_EQ (f.sent, (std::vector<Bytes> { { 0xb2, 7, 100 }, { 0xb2, 99, 1 }, { 0xb2, 98, 2 }, { 0xb2, 6, 1 }, { 0xb2, 38, 72 } }));
    EXPECT_EQ (f.edits, (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 100 }, { "Filter::Cutoff", 200 } }));
    EXPECT_EQ (log.lines(), (juce::StringArray {
                                "[MIDI emit] \"Level\" (id=Amp::Level)  ch=3  proto=CC  cc=7  value=100  range=[0..127]",
                                "[MIDI emit] \"Cutoff\" (id=Filter::Cutoff)  ch=3  proto=NRPN  msb=1  lsb=2  value=200  range=[0..16383]" }));
}

TEST (ParameterMidiBridge, WithoutSchedulerSendsAtOnceAndWarnsOfMissingNumbers)
{
    BridgeFixture f;
    f.bridge.suppressed = false;
    CapturedLog log;

    f.set (0, 5);
    f.set (2, 9);
    EXPECT_EQ (f.sent, (std::vector<Bytes> { { 0xb2, 7, 5 } }));
    EXPECT_EQ (log.lines()[1], "[MIDI emit] \"Pan\" (id=Amp::Pan)  ch=3  proto=CC  cc=-1  value=9  range=[0..127]"
                               "  WARN: CC number invalid, sender will skip");

    auto badNrpn = nrpnParam ("X", "Y", -1, 4);
    f.bridge.handleEdit ("X::Y", badNrpn, 3);
    EXPECT_TRUE (log.lines()[2].endsWith ("  WARN: NRPN MSB/LSB invalid, sender will skip"));
}

TEST (ParameterMidiBridge, ValuesFromTheSynthAreRecordedNotSentBack)
{
    BridgeFixture f;
    f.bridge.suppressed = false;
    CapturedLog log;
    std::vector<Parameters::ParameterMidiBridge::LogLine> deferred;
    f.bridge.onMidiInputLine = [&] (const Parameters::ParameterMidiBridge::LogLine& line) { deferred.push_back (line); };

    {
        Parameters::ParameterMidiBridge::MidiInputScope mark (f.bridge);
        EXPECT_TRUE (f.bridge.fromMidiInput());
        f.set (0, 70);
    }
    EXPECT_FALSE (f.bridge.fromMidiInput());

    EXPECT_TRUE (f.sent.empty());
    EXPECT_EQ (f.edits, (std::vector<std::pair<juce::String, int>> { { "Amp::Level", 70 } }));
    EXPECT_TRUE (log.lines().isEmpty());   // the audio thread's lines are written later
    ASSERT_EQ (deferred.size(), 1u);
    EXPECT_EQ (Parameters::ParameterMidiBridge::lineFor (deferred[0]),
               "[MIDI in] \"Level\" (id=Amp::Level)  ch=3  proto=CC  cc=7  value=70  range=[0..127]");
}

TEST (ParameterMidiBridge, MarkCoversOnlyTheThreadThatRaisedIt)
{
    BridgeFixture f;
    f.bridge.suppressed = false;

    // The audio thread applies a value from the synth while a host thread
    // automates another slot at the same moment.
    Parameters::ParameterMidiBridge::MidiInputScope mark (f.bridge);
    std::thread host ([&] { f.set (1, 200); });
    host.join();
    f.set (0, 10);

    EXPECT_EQ (f.sent, (std::vector<Bytes> { { 0xb2, 99, 1 }, { 0xb2, 98, 2 }, { 0xb2, 6, 1 }, { 0xb2, 38, 72 } }));
    EXPECT_EQ (f.edits.size(), 2u);
}

TEST (ParameterMidiBridge, DetachedBridgeHearsNothing)
{
    BridgeFixture f;
    f.bridge.suppressed = false;
    f.bridge.detach();
    f.set (0, 5);
    EXPECT_TRUE (f.sent.empty());

    f.bridge.attachTo (f.processor);
    f.bridge.attachTo (f.processor);   // never twice
    f.set (0, 6);
    EXPECT_EQ (f.sent.size(), 1u);
}
