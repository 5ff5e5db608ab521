// The audio-thread loop: 512-sample blocks carrying 64 incoming controllers
// (each setting a listed parameter) and 32 queued parameter messages, with and
// without a preset request. Reports the time per block and the heap
// allocations made inside processBlock, which must stay at zero.
#include "../Support/AllocationCounter.h"

#include "Plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    constexpr int blockSize = 512;
    constexpr int incomingControllers = 64;
    constexpr int queuedMessages = 32;

    // 64 CC parameters: the first 32 in the slots, the others shadows.
    Parameters::SynthConfig listOfControllers()
    {
        Parameters::SynthConfig config;
        for (int i = 0; i < incomingControllers; ++i)
        {
            Parameters::ParamDef def;
            def.section = "Bench";
            def.name = "CC " + juce::String (i);
            def.ccMsb = i < 6 ? 102 + i : i;   // keep clear of the NRPN controllers
            config.params.push_back (def);
            if (i < 32)
                config.overviewParamIds.push_back (def.paramId());
        }
        return config;
    }

    void processBlock (benchmark::State& state, bool presetEveryBlock)
    {
        TavorinAudioProcessor processor;
        processor.parameterRegistry.replaceConfig (listOfControllers());
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> audio (0, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);

        auto fill = [&] (int round)
        {
            midi.clear();
            for (int i = 0; i < incomingControllers; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i < 6 ? 102 + i : i, (round + i) & 0x7F),
                               i * (blockSize / incomingControllers));
            for (int i = 0; i < queuedMessages; ++i)
                processor.sendToEngine (juce::MidiMessage::controllerEvent (2, 74, (round + i) & 0x7F));
            if (presetEveryBlock)
                processor.midiEngine.requestPreset (round & 0x7F, 0, round & 0x7F);
        };

        // Warm up: buffers reach their working size.
        for (int round = 0; round < 4; ++round)
        {
            fill (round);
            processor.processBlock (audio, midi);
        }

        const auto before = Tavorin::Bench::allocationsOnThisThread();
        int round = 0;
        std::size_t eventsOut = 0;

        for (auto _ : state)
        {
            fill (++round);
            const auto start = std::chrono::steady_clock::now();
            {
                Tavorin::Bench::CountAllocations counting;
                processor.processBlock (audio, midi);
            }
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            eventsOut += (std::size_t) midi.getNumEvents();
        }

        const auto after = Tavorin::Bench::allocationsOnThisThread();
        const auto blocks = (double) state.iterations();
        state.counters["allocs_per_block"] = (double) (after.allocations - before.allocations) / blocks;
        state.counters["alloc_bytes_per_block"] = (double) (after.bytes - before.bytes) / blocks;
        state.counters["events_out_per_block"] = (double) eventsOut / blocks;

        if (after.allocations != before.allocations)
            state.SkipWithError ("processBlock allocated on the audio thread");
    }

    void BM_ProcessBlock_64ControllersIn_32Queued (benchmark::State& state)         { processBlock (state, false); }
    void BM_ProcessBlock_64ControllersIn_32Queued_Preset (benchmark::State& state)  { processBlock (state, true); }
}

BENCHMARK (BM_ProcessBlock_64ControllersIn_32Queued)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlock_64ControllersIn_32Queued_Preset)->UseManualTime()->Unit (benchmark::kMicrosecond);
