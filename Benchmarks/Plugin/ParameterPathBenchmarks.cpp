// The host side of a parameter edit: one slot automated in modified mode
// (bridge, throttle and version recording), and one throttle tick that sends
// the latest edit of 32 parameters as NRPN.
#include "Plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    Parameters::SynthConfig nrpnList()
    {
        Parameters::SynthConfig config;
        for (int i = 0; i < 32; ++i)
        {
            Parameters::ParamDef def;
            def.section = "Bench";
            def.name = "P" + juce::String (i);
            def.protocol = Parameters::ParamDef::nrpn;
            def.nrpnMsb = 1;
            def.nrpnLsb = i;
            def.maxValue = 16383;
            config.params.push_back (def);
            config.overviewParamIds.push_back (def.paramId());
        }
        return config;
    }

    void slotAutomationInModifiedMode (benchmark::State& state)
    {
        TavorinAudioProcessor processor;
        processor.parameterRegistry.replaceConfig (nrpnList());
        processor.onPresetSelected ("bench", "preset");
        processor.setParametersMode (Parameters::Mode::Modified);
        auto* slot = processor.slotParameters[0];
        int step = 0;

        for (auto _ : state)
            slot->setValueNotifyingHost ((float) (++step % 1000) / 1000.0f);

        processor.midiThrottle.flush();
    }

    void throttleTickOf32Parameters (benchmark::State& state)
    {
        TavorinAudioProcessor processor;
        processor.parameterRegistry.replaceConfig (nrpnList());
        processor.onPresetSelected ("bench", "preset");
        processor.setParametersMode (Parameters::Mode::Modified);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> audio (0, 512);

        for (auto _ : state)
        {
            state.PauseTiming();
            for (int i = 0; i < 32; ++i)
                processor.slotParameters[(size_t) i]->setValueNotifyingHost ((float) (i + 1) / 64.0f);
            state.ResumeTiming();

            processor.midiThrottle.flush();

            state.PauseTiming();
            midi.clear();
            processor.processBlock (audio, midi);   // empties the engine's queue
            state.ResumeTiming();
        }
    }
}

BENCHMARK (slotAutomationInModifiedMode);
BENCHMARK (throttleTickOf32Parameters);
