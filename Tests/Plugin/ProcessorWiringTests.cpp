// How the processor wires the parameter side: the lent store's list, the
// throttle's timer after a reload, and the lines of values from the synth.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "Support/MessageLoop.h"
#include "Support/MidiCapture.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    void select (TavorinAudioProcessor& processor, const juce::File& storage, const juce::String& synthId)
    {
        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            processor.pluginState.storageFolder = storage.getFullPathName();
            processor.pluginState.selectedSynthId = synthId;
        }
        processor.reloadParameterTree();
    }

    void lend (TavorinAudioProcessor& processor, DataStore* store)
    {
        Tavorin::ScopedPiLock lock (processor.stateMutex);
        processor.dataStore = store;
    }
}

TEST (ProcessorWiring, ALentStoresListWinsOverThePackFile)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", configOf ({ ccParam ("Pack", "Only", 1) }, { "Pack::Only" })));

    DataStore store;
    store.parameters["s"] = configOf ({ ccParam ("Store", "Only", 2) }, { "Store::Only" });

    TavorinAudioProcessor processor;
    lend (processor, &store);
    select (processor, folder.storage(), "s");
    EXPECT_EQ (processor.getParameters()[0]->getName (0), "Only");
    EXPECT_NE (processor.parameterRegistry.find ("Store::Only"), nullptr);

    store.parameters.clear();
    processor.reloadParameterTree();
    EXPECT_NE (processor.parameterRegistry.find ("Pack::Only"), nullptr) << "no entry: the pack file";
    lend (processor, nullptr);
}

TEST (ProcessorWiring, IntervalOfTheListDrivesTheThrottlesTimer)
{
    PackFolder folder;
    auto list = configOf ({ ccParam ("Amp", "Level", 7) }, { "Amp::Level" });

    TavorinAudioProcessor processor;
    EXPECT_TRUE (processor.midiThrottle.isRunning()) << "5 ms from construction";

    list.throttleEnabled = false;
    ASSERT_TRUE (folder.writePack ("off", list));
    select (processor, folder.storage(), "off");
    EXPECT_EQ (processor.throttleIntervalMs.load(), 0);
    EXPECT_FALSE (processor.midiThrottle.isRunning());

    list.throttleEnabled = true;
    list.sysexDevice.manufacturerId = { 0x41 };
    list.sysexDevice.modelId = { 0x42 };
    list.sysexDevice.minIntervalMs = 20;
    ASSERT_TRUE (folder.writePack ("slow", list));
    select (processor, folder.storage(), "slow");
    EXPECT_EQ (processor.throttleIntervalMs.load(), 20);
    EXPECT_TRUE (processor.midiThrottle.isRunning());
}

TEST (ProcessorWiring, LinesOfValuesFromTheSynthAreWrittenOnTheMessageThread)
{
    PackFolder folder;
    auto list = configOf ({ ccParam ("Amp", "Level", 7), ccParam ("Env", "Attack", 73) }, { "Amp::Level" });
    list.throttleEnabled = false;
    ASSERT_TRUE (folder.writePack ("s", list));

    TavorinAudioProcessor processor;
    select (processor, folder.storage(), "s");
    processor.prepareToPlay (48000.0, 64);
    CapturedLog log;

    const auto feed = [&] (int cc, int value)
    {
        juce::AudioBuffer<float> audio (0, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (4, cc, value), 0);
        processor.processBlock (audio, midi);
    };

    feed (7, 20);    // default mode: skipped
    feed (73, 21);
    EXPECT_TRUE (log.lines().isEmpty()) << "nothing written on the audio thread's call";

    // The selection's silent reset logs on the message thread at once, ahead
    // of the audio thread's lines, which the next drain writes.
    processor.onPresetSelected ("s", "p");
    processor.setParametersMode (Parameters::Mode::Modified);
    feed (7, 22);
    feed (73, 23);

    const juce::StringArray expected {
        "[MIDI skip] suppressed (not in Modified mode) - slot 0 name=\"Level\" value=64",
        "[MIDI skip] suppressed (not in Modified mode) - shadow id=Env::Attack value=64",
        "[MIDI skip] suppressed (not in Modified mode) - slot 0 name=\"Level\" value=20",
        "[MIDI skip] suppressed (not in Modified mode) - shadow id=Env::Attack value=21",
        "[MIDI in] \"Level\" (id=Amp::Level)  ch=1  proto=CC  cc=7  value=22  range=[0..127]",
        "[MIDI in] \"Attack\" (id=Env::Attack)  ch=1  proto=CC  cc=73  value=23  range=[0..127]",
    };
    EXPECT_TRUE (runMessageLoopUntil ([&] { return log.lines().size() >= expected.size(); }));

    juce::StringArray midiLines;
    for (const auto& line : log.lines())
        if (line.startsWith ("[MIDI skip]") || line.startsWith ("[MIDI in]"))
            midiLines.add (line);
    EXPECT_EQ (midiLines, expected) << midiLines.joinIntoString ("\n");
}

TEST (ProcessorWiring, RemovingTheInstanceDropsPendingEditsUnsent)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", configOf ({ ccParam ("Amp", "Level", 7) }, { "Amp::Level" })));
    std::vector<juce::MidiMessage> sent;

    {
        TavorinAudioProcessor processor;
        select (processor, folder.storage(), "s");
        ASSERT_EQ (processor.throttleIntervalMs.load(), 5);
        processor.midiOutSender.output = [&] (juce::MidiMessage m) { sent.push_back (m); };
        processor.onPresetSelected ("s", "p");
        processor.setParametersMode (Parameters::Mode::Modified);

        auto* slot = processor.slotParameters[0];
        slot->setValueNotifyingHost (slot->convertTo0to1 (90.0f));
        EXPECT_EQ (processor.midiThrottle.pendingCount(), 1);
    }

    runMessageLoopFor (30);
    EXPECT_TRUE (sent.empty());
}
