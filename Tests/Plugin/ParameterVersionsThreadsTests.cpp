// The parameter path under load: a host thread automates every slot while the
// audio thread feeds controllers from the synth and the message thread
// reloads the parameter tree.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Support/MidiCapture.h"
#include "Support/PackFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace Tavorin::Testing;

namespace
{
    constexpr int numShadows = 16;
    constexpr int firstSlotCc = 40;
    constexpr int firstShadowCc = 80;
    constexpr int runMs = 2000;
    constexpr int hostRoundPauseUs = 1000;
    constexpr int blockPauseUs = 100;

    juce::String slotId (int i)   { return "Slots::P" + juce::String (i); }
    juce::String shadowId (int i) { return "Hidden::S" + juce::String (i); }

    Parameters::SynthConfig busyList()
    {
        std::vector<Parameters::ParamDef> params;
        std::vector<juce::String> overview;

        for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
        {
            params.push_back (ccParam ("Slots", "P" + juce::String (i), firstSlotCc + i, 0, 127, 0));
            overview.push_back (slotId (i));
        }
        for (int i = 0; i < numShadows; ++i)
            params.push_back (ccParam ("Hidden", "S" + juce::String (i), firstShadowCc + i, 0, 127, 0));

        auto list = configOf (std::move (params), std::move (overview));
        list.throttleEnabled = true;
        list.throttleIntervalMs = 5;
        return list;
    }

    int recordedValue (const Parameters::ModifiedSnapshot& version, const juce::String& id)
    {
        for (const auto& [paramId, value] : version.values)
            if (paramId == id)
                return value;
        return -1;
    }
}

TEST (ParameterVersionsThreads, AutomationControllersAndReloadsTogetherKeepEveryFinalValue)
{
    PackFolder folder;
    ASSERT_TRUE (folder.writePack ("s", busyList()));
    folder.pointPreferencesAt ("s");

    TavorinAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.onPresetSelected ("s", "p");
    processor.setParametersMode (Parameters::Mode::Modified);
    ASSERT_EQ (processor.throttleIntervalMs.load(), 5);

    std::atomic<bool> stopHost { false }, stopAudio { false };
    std::atomic<int> blocksAfterHost { 0 };
    std::array<int, Parameters::SlotMapper::numSlots> hostFinal {};
    std::array<int, numShadows> synthFinal {};
    std::array<int, 128> lastSent {};
    lastSent.fill (-1);

    std::thread host ([&]
    {
        for (int round = 0; ! stopHost.load(); ++round)
        {
            for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
            {
                const auto value = (round * 7 + i) % 128;
                auto* slot = processor.slotParameters[(size_t) i];
                slot->setValueNotifyingHost ((float) value / 127.0f);
                hostFinal[(size_t) i] = value;
            }

            // A host automates once a block: every slot, then a block's pause.
            std::this_thread::sleep_for (std::chrono::microseconds (hostRoundPauseUs));
        }
    });

    std::thread audio ([&]
    {
        for (int round = 0; ! stopAudio.load(); ++round)
        {
            juce::AudioBuffer<float> buffer (0, 64);
            juce::MidiBuffer midi;
            const auto shadow = round % numShadows;
            // Never the default: a value the parameter holds (as a reload
            // leaves it) is not an edit.
            const auto value = 1 + (round / numShadows) % 127;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, firstShadowCc + shadow, value), 0);
            processor.processBlock (buffer, midi);
            synthFinal[(size_t) shadow] = value;

            for (const auto& e : eventsOf (midi))
                if (e.bytes.size() == 3 && e.bytes[0] == 0xb0 && e.bytes[1] >= firstSlotCc
                    && e.bytes[1] < firstSlotCc + Parameters::SlotMapper::numSlots && e.sample >= 0)
                    lastSent[e.bytes[1]] = e.bytes[2];

            if (stopHost.load())
                ++blocksAfterHost;

            // An audio thread runs at the pace of its blocks.
            std::this_thread::sleep_for (std::chrono::microseconds (blockPauseUs));
        }
    });

    // The message thread reloads the tree and runs the throttle's timer.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) runMs;
    auto* mm = juce::MessageManager::getInstance();
    int reloads = 0;

    // A slow machine (or a sanitizer) may let few reloads into the time: the
    // run lasts until enough of them met the automation.
    while (juce::Time::getMillisecondCounter() < end || reloads <= 10)
    {
        processor.reloadParameterTree();
        ++reloads;
        mm->runDispatchLoopUntil (2);
    }

    stopHost = true;
    host.join();
    // The host's last edits reach the throttle through the message thread.
    processor.deliverHandedOverEdits();
    processor.midiThrottle.flush();

    const auto settled = blocksAfterHost.load() + 4;
    while (blocksAfterHost.load() < settled)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stopAudio = true;
    audio.join();
    processor.deliverHandedOverEdits();

    EXPECT_GT (reloads, 10);

    for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
        EXPECT_EQ (lastSent[(size_t) (firstSlotCc + i)], hostFinal[(size_t) i]) << "slot " << i << " sent";

    Tavorin::ScopedPiLock lock (processor.stateMutex);
    const auto* version = processor.activeSnapshotFor ("s:p");
    ASSERT_NE (version, nullptr);

    for (int i = 0; i < Parameters::SlotMapper::numSlots; ++i)
        EXPECT_EQ (recordedValue (*version, slotId (i)), hostFinal[(size_t) i]) << "slot " << i << " recorded";
    for (int i = 0; i < numShadows; ++i)
        EXPECT_EQ (recordedValue (*version, shadowId (i)), synthFinal[(size_t) i]) << "shadow " << i << " recorded";
}
