// Reloads of the parameter tree while the audio thread and a host thread read it.
#include "ParameterFixtures.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/Published.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tavorin::Testing;

namespace
{
    Parameters::SynthConfig generation (int n)
    {
        std::vector<Parameters::ParamDef> params;
        std::vector<juce::String> overview;
        for (int i = 0; i < 40; ++i)
        {
            params.push_back (ccParam ("Gen" + juce::String (n), "P" + juce::String (i), i, 0, 100 + n % 27, 0));
            if (i % 2 == 0)
                overview.push_back (params.back().paramId());
        }
        return configOf (params, overview);
    }
}

TEST (ParameterTreeThreads, ReloadsWhileTheAudioThreadSetsParametersAndTheHostReadsThem)
{
    TavorinAudioProcessor processor;
    std::atomic<bool> stop { false };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (0, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        int n = 0;

        while (! stop.load())
        {
            midi.clear();
            for (int i = 0; i < 16; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, (n + i) % 40, (n * 7 + i) & 0x7F), i);
            processor.processBlock (audio, midi);
            ++n;
        }
    });

    std::thread hostThread ([&]
    {
        while (! stop.load())
            for (auto* slot : processor.slotParameters)
            {
                const auto text = slot->getText (slot->getValue(), 0) + slot->getName (0);
                EXPECT_TRUE (text.isNotEmpty());
                slot->setValue (0.5f);
            }
    });

    for (int n = 0; n < 200; ++n)
    {
        processor.parameterRegistry.replaceConfig (generation (n));
        auto* shadow = processor.parameterRegistry.find ("Gen" + juce::String (n) + "::P1");
        ASSERT_NE (shadow, nullptr);
        shadow->setValueNotifyingHost (0.25f);
    }

    stop = true;
    audioThread.join();
    hostThread.join();
    EXPECT_EQ (processor.slotParameters[0]->getName (0), "P0");
}

TEST (ParameterTreeThreads, PublishingWhileHoldingAReaderDoesNotWaitForItself)
{
    Tavorin::Published<int> value (std::make_unique<int> (1));

    {
        const auto held = value.read();
        value.publish (std::make_unique<int> (2));
        EXPECT_EQ (*held, 1) << "the held value stays alive";
        EXPECT_EQ (*value.read(), 2);
    }

    std::atomic<bool> stop { false };
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            const auto r = value.read();
            EXPECT_GE (*r, 2);
        }
    });

    for (int i = 3; i < 2000; ++i)
        value.publish (std::make_unique<int> (i));

    stop = true;
    reader.join();
    EXPECT_EQ (*value.read(), 1999);
}
