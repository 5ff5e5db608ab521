#include "Plugin/PluginProcessor.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

#include <thread>

using Tavorin::Testing::eventsOf;
using Tavorin::Testing::TimedBytes;

namespace
{
    using Bytes = std::vector<uint8_t>;

    void pumpMessages (int milliseconds = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::AudioBuffer<float> silentBlock (int numSamples)
    {
        return juce::AudioBuffer<float> (0, numSamples);
    }
}

TEST (PluginProcessor, PresentsItselfAsAMidiEffectWithoutAudio)
{
    TavorinAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tavorin");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_TRUE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBusCount (false), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.stateMutex.inheritsPriority());
    EXPECT_TRUE (processor.midiEngine.mutex.inheritsPriority());
}

TEST (PluginProcessor, EveryIncomingMessagePassesThroughBesideWhatItWrites)
{
    TavorinAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    const uint8_t sysex[] = { 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7 };
    const juce::MidiMessage incoming[] = {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
        juce::MidiMessage::controllerEvent (2, 7, 100),
        juce::MidiMessage::controllerEvent (2, 99, 1),
        juce::MidiMessage::controllerEvent (2, 98, 2),
        juce::MidiMessage::controllerEvent (2, 6, 3),
        juce::MidiMessage::controllerEvent (2, 38, 4),
        juce::MidiMessage::pitchWheel (3, 1234),
        juce::MidiMessage::aftertouchChange (4, 60, 50),
        juce::MidiMessage (sysex, (int) sizeof (sysex)),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
    };

    juce::MidiBuffer midi;
    std::vector<TimedBytes> expected;
    int sample = 0;
    for (const auto& m : incoming)
    {
        midi.addEvent (m, sample);
        expected.push_back ({ sample, Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()) });
        sample += 5;
    }

    processor.midiEngine.requestPreset (0, 1, 2);
    processor.sendToEngine (juce::MidiMessage::controllerEvent (1, 74, 64));

    auto audio = silentBlock (64);
    processor.processBlock (audio, midi);

    auto events = eventsOf (midi);
    for (const auto& e : expected)
        EXPECT_NE (std::find (events.begin(), events.end(), e), events.end()) << e;

    EXPECT_EQ (events.size(), expected.size() + 4);
    EXPECT_NE (std::find (events.begin(), events.end(), TimedBytes { 3, Bytes { 0xB0, 74, 64 } }), events.end());
}

TEST (PluginProcessor, RoutesIncomingControllersThroughItsRouter)
{
    // The router keeps each channel's NRPN number across blocks: only the
    // controllers it was given can have set it.
    TavorinAudioProcessor processor;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (10, 99, 3), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (10, 98, 5), 1);
    midi.addEvent (juce::MidiMessage::noteOn (10, 99, (juce::uint8) 98), 2);
    auto audio = silentBlock (16);
    processor.processBlock (audio, midi);

    EXPECT_EQ (processor.midiInputRouter.stateOf (10).nrpnMsb, 3);
    EXPECT_EQ (processor.midiInputRouter.stateOf (10).nrpnLsb, 5);
    EXPECT_EQ (processor.midiInputRouter.stateOf (1).nrpnMsb, MidiInputRouter::unset);
}

TEST (PluginProcessor, PrepareToPlayTakesTheHostRate)
{
    TavorinAudioProcessor processor;
    processor.midiEngine.setProgramChangeDelayMs (100);
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (processor.midiEngine.delaySamples, 9600);
    processor.prepareToPlay (0.0, 512);
    EXPECT_EQ (processor.midiEngine.sampleRate, 48000.0);
}

TEST (PluginProcessor, HooksRunAtOnceOnTheMessageThread)
{
    TavorinAudioProcessor processor;
    int mode = 0, versions = 0, dirty = 0;
    processor.onModeChanged = [&] { ++mode; };
    processor.onVersionsChanged = [&] { ++versions; };
    processor.onDirtyChanged = [&] { ++dirty; };

    processor.raiseHook (TavorinAudioProcessor::Hook::modeChanged);
    processor.raiseHook (TavorinAudioProcessor::Hook::versionsChanged);
    processor.raiseHook (TavorinAudioProcessor::Hook::dirtyChanged);
    EXPECT_EQ (mode, 1);
    EXPECT_EQ (versions, 1);
    EXPECT_EQ (dirty, 1);

    processor.onModeChanged = nullptr;
    processor.raiseHook (TavorinAudioProcessor::Hook::modeChanged);
}

TEST (PluginProcessor, HooksRaisedElsewhereRunLaterOnTheMessageThreadWithTheHookThenSet)
{
    TavorinAudioProcessor processor;
    std::vector<std::pair<std::string, bool>> calls;
    auto record = [&] (const char* name)
    {
        return [&calls, name] { calls.push_back ({ name, juce::MessageManager::existsAndIsCurrentThread() }); };
    };
    processor.onModeChanged = [] { FAIL() << "replaced before the call ran"; };

    std::thread other ([&]
    {
        processor.raiseHook (TavorinAudioProcessor::Hook::dirtyChanged);
        processor.raiseHook (TavorinAudioProcessor::Hook::modeChanged);
    });
    other.join();

    EXPECT_TRUE (calls.empty()) << "not run on the raising thread";
    processor.onModeChanged = record ("mode");
    processor.onDirtyChanged = record ("dirty");
    pumpMessages();

    const std::vector<std::pair<std::string, bool>> expected { { "mode", true }, { "dirty", true } };
    EXPECT_EQ (calls, expected);
}

TEST (PluginProcessor, HooksPostedBeforeTheProcessorGoesAreDropped)
{
    bool ran = false;

    {
        TavorinAudioProcessor processor;
        processor.onVersionsChanged = [&] { ran = true; };
        std::thread other ([&] { processor.raiseHook (TavorinAudioProcessor::Hook::versionsChanged); });
        other.join();
    }

    pumpMessages();
    EXPECT_FALSE (ran);
}

TEST (PluginProcessor, DirtySignalTellsTheHostThatTheStateChanged)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            ++changes;
            stateOnly = details.nonParameterStateChanged && ! details.parameterInfoChanged
                     && ! details.programChanged && ! details.latencyChanged;
        }
        int changes = 0;
        bool stateOnly = false;
    };

    TavorinAudioProcessor processor;
    Listener listener;
    processor.addListener (&listener);

    processor.dirtySignal.triggerAsyncUpdate();
    processor.dirtySignal.triggerAsyncUpdate();
    EXPECT_EQ (listener.changes, 0);
    pumpMessages();
    EXPECT_EQ (listener.changes, 1) << "triggers coalesce";
    EXPECT_TRUE (listener.stateOnly);

    processor.removeListener (&listener);
}

TEST (PluginProcessor, CreatesItsOwnFactoryInstance)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<TavorinAudioProcessor*> (processor.get()), nullptr);
}
