// Controller values from the synth reaching the processor's parameters.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/ShadowParameter.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    void feed (TavorinAudioProcessor& processor, std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> audio (0, 64);
        juce::MidiBuffer midi;
        int sample = 0;
        for (const auto& m : messages)
            midi.addEvent (m, sample++);
        processor.processBlock (audio, midi);
    }

    juce::MidiMessage cc (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
}

TEST (MidiInputHandler, CcSetsTheFirstMatchingParameterOnAnyChannel)
{
    TavorinAudioProcessor processor;
    auto volume = ccParam ("Amp", "Volume", 7, 0, 127, 0);
    auto alsoSeven = ccParam ("Amp", "Other", 7, 0, 127, 0);
    processor.parameterRegistry.replaceConfig (configOf ({ volume, alsoSeven }, { volume.paramId(), alsoSeven.paramId() }));

    feed (processor, { cc (10, 7, 100) });
    EXPECT_FLOAT_EQ (processor.slotParameters[0]->getRealValue(), 100.0f);
    EXPECT_FLOAT_EQ (processor.slotParameters[1]->getRealValue(), 0.0f);
}

TEST (MidiInputHandler, NrpnIsClampedToTheParameterRangeAndReachesShadows)
{
    TavorinAudioProcessor processor;
    auto onSlot = nrpnParam ("Filter", "Cutoff", 1, 2, 0, 127, 0);
    auto hidden = nrpnParam ("Filter", "Drive", 1, 3, 10, 20, 10);
    processor.parameterRegistry.replaceConfig (configOf ({ onSlot, hidden }, { onSlot.paramId() }));

    feed (processor, { cc (3, 99, 1), cc (3, 98, 2), cc (3, 6, 1) });
    feed (processor, { cc (3, 38, 72) });   // 200, across blocks
    EXPECT_FLOAT_EQ (processor.slotParameters[0]->getRealValue(), 127.0f);

    feed (processor, { cc (4, 99, 1), cc (4, 98, 3), cc (4, 6, 0), cc (4, 38, 2) });
    auto* shadow = dynamic_cast<Parameters::ShadowParameter*> (processor.parameterRegistry.find ("Filter::Drive"));
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->get(), 10) << "2 is below the range";

    feed (processor, { cc (4, 6, 0), cc (4, 38, 15) });
    EXPECT_EQ (shadow->get(), 15);
}

TEST (MidiInputHandler, IgnoresWhatMatchesNothing)
{
    TavorinAudioProcessor processor;
    feed (processor, { cc (1, 7, 100) });   // no list at all

    auto sysexOnly = ccParam ("S", "Sx", 7);
    sysexOnly.protocol = Parameters::ParamDef::sysex;
    auto pastTheSlots = ccParam ("S", "Late", 9);
    std::vector<Parameters::ParamDef> params { sysexOnly };
    std::vector<juce::String> overview;
    for (int i = 0; i < 32; ++i)
    {
        params.push_back (ccParam ("Fill", juce::String (i), 20 + i, 0, 127, 0));
        overview.push_back (params.back().paramId());
    }
    params.push_back (pastTheSlots);
    overview.push_back (pastTheSlots.paramId());
    processor.parameterRegistry.replaceConfig (configOf (params, overview));

    feed (processor, { cc (1, 7, 100), cc (1, 9, 100), cc (1, 1, 100) });
    for (auto* slot : processor.slotParameters)
        EXPECT_EQ (slot->getRealValue(), 0.0f) << slot->getParameterID();
}

TEST (MidiInputHandler, HostHearsValuesThatArriveFromTheSynth)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.push_back ({ index, value });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    };

    TavorinAudioProcessor processor;
    auto cutoff = ccParam ("F", "Cutoff", 74, 0, 127, 0);
    processor.parameterRegistry.replaceConfig (configOf ({ ccParam ("F", "Res", 71), cutoff }, { "F::Res", "F::Cutoff" }));
    Listener listener;
    processor.addListener (&listener);

    feed (processor, { cc (1, 74, 127) });
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].first, 1);
    EXPECT_FLOAT_EQ (listener.changes[0].second, 1.0f);
    processor.removeListener (&listener);
}

TEST (MidiInputHandler, SkippedShadowChangesAreLoggedOffTheAudioThread)
{
    TavorinAudioProcessor processor;
    auto drive = ccParam ("Filter", "Drive", 20, 0, 127, 0);
    processor.parameterRegistry.replaceConfig (configOf ({ ccParam ("Filter", "Cutoff", 74), drive }, { "Filter::Cutoff" }));

    CapturedLog log;
    feed (processor, { cc (1, 20, 99) });
    EXPECT_TRUE (log.lines().isEmpty()) << "not written on the audio thread";

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (log.lines().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (log.lines(), juce::StringArray ({ "[MIDI skip] suppressed (not in Modified mode) - shadow id=Filter::Drive value=99" }));

    auto* shadow = processor.parameterRegistry.find ("Filter::Drive");
    shadow->setValueNotifyingHost (shadow->convertTo0to1 (5.0f));
    EXPECT_EQ (log.lines().size(), 2);
    EXPECT_EQ (log.lines()[1], "[MIDI skip] suppressed (not in Modified mode) - shadow id=Filter::Drive value=5");
}
