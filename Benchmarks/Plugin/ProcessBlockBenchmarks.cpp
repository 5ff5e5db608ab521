// The audio-thread loop: 512-sample blocks carrying 64 incoming controllers
// (each setting a listed parameter) and 32 queued parameter messages, with and
// without a preset request, in default mode; and in modified mode with a
// preset selected and a store lent, host automation of 8 slots before every
// block, while the message thread saves the state over and over; and default
// mode again at modified mode's pace, whose blocks start from cold caches as
// the modified ones do, so the two costs stand apart. Blocks run
// on a thread of their own, as a host's audio thread; the MIDI buffer is
// reserved at 2 KiB (what a VST3 host gives) or 8 KiB. Reports the time per
// block (the mean, and the median and 99th percentile, which a preempted
// block on a loaded machine does not move; in modified mode also the median
// of the host's automation before the block) and the heap allocations, locks
// and lock waits inside a block: any allocation or wait fails the run.
#include "../Support/AllocationCounter.h"
#include "../Support/LockWaitCounter.h"

#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr int incomingControllers = 64;
    constexpr int queuedMessages = 32;
    constexpr int automatedSlots = 8;
    constexpr int modifiedBlockPauseUs = 1000;
    constexpr int modifiedBlocks = 2000;
    const juce::String synthId = "bench";

    int controllerOf (int i) { return i < 6 ? 102 + i : i; }   // clear of the NRPN controllers

    // 64 CC parameters: the first 32 in the slots, the others shadows.
    Parameters::SynthConfig listOfControllers()
    {
        Parameters::SynthConfig config;
        for (int i = 0; i < incomingControllers; ++i)
        {
            Parameters::ParamDef def;
            def.section = "Bench";
            def.name = "CC " + juce::String (i);
            def.ccMsb = controllerOf (i);
            config.params.push_back (def);
            if (i < 32)
                config.overviewParamIds.push_back (def.paramId());
        }
        return config;
    }

    enum class Mode { plain, preset, modified };

    // Paced blocks come with a pause between them, as a host's do: each starts
    // with what the pause left of the caches. Modified mode is always paced.
    void processBlock (benchmark::State& state, Mode mode, bool paced = false)
    {
        const auto reserveBytes = (size_t) state.range (0);
        const auto modified = mode == Mode::modified;
        paced = paced || modified;

        DataStore store;
        TavorinAudioProcessor processor;

        if (modified)
        {
            Synthesizer synth ("Bench Synth", "Bench Maker");
            synth.id = synthId;
            store.synths.push_back (synth);
            store.parameters[synthId] = listOfControllers();

            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.pluginState.storageFolder = "/nonexistent";
                processor.pluginState.selectedSynthId = synthId;
                processor.dataStore = &store;
            }

            processor.reloadParameterTree();
            processor.onPresetSelected (synthId, "preset");
            processor.setParametersMode (Parameters::Mode::Modified);
        }
        else
        {
            processor.parameterRegistry.replaceConfig (listOfControllers());
        }

        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> audio (0, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (reserveBytes);

        auto fill = [&] (int round)
        {
            midi.clear();
            for (int i = 0; i < incomingControllers; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, controllerOf (i), (round + i) & 0x7F),
                               i * (blockSize / incomingControllers));
            for (int i = 0; i < queuedMessages; ++i)
                processor.sendToEngine (juce::MidiMessage::controllerEvent (2, 74, (round + i) & 0x7F));
            if (mode == Mode::preset)
                processor.midiEngine.requestPreset (round & 0x7F, 0, round & 0x7F);
        };

        // A VST3 host sets the automated parameters on its audio thread right
        // before the block.
        auto automate = [&] (int round)
        {
            if (modified)
                for (int i = 0; i < automatedSlots; ++i)
                    processor.slotParameters[(size_t) (32 - automatedSlots + i)]->setValueNotifyingHost (
                        (float) ((round * 3 + i) % 128) / 127.0f);
        };

        std::atomic<bool> finished { false };
        Tavorin::Bench::AllocationCount allocationsBefore, allocationsAfter;
        Tavorin::Bench::LockCount locksBefore, locksAfter;
        std::size_t eventsOut = 0;
        std::vector<double> blockSeconds;
        blockSeconds.reserve ((size_t) state.max_iterations);
        std::vector<double> automationSeconds;   // the part of each block's time that the host's automation takes
        automationSeconds.reserve ((size_t) state.max_iterations);

        std::thread audioThread ([&]
        {
            // Named, so that a profile can take this thread alone (perf report --comm audio).
            juce::Thread::setCurrentThreadName ("audio");

            // Warm up: buffers reach their working size.
            for (int round = 0; round < 4; ++round)
            {
                fill (round);
                automate (round);
                processor.processBlock (audio, midi);
            }

            allocationsBefore = Tavorin::Bench::allocationsOnThisThread();
            locksBefore = Tavorin::Bench::locksOnThisThread();
            int round = 4;

            for (auto _ : state)
            {
                fill (++round);
                const auto start = std::chrono::steady_clock::now();
                auto automated = start;
                {
                    Tavorin::Bench::CountAllocations countingAllocations;
                    Tavorin::Bench::CountLocks countingLocks;
                    automate (round);
                    automated = std::chrono::steady_clock::now();
                    processor.processBlock (audio, midi);
                }
                const auto end = std::chrono::steady_clock::now();
                const auto seconds = std::chrono::duration<double> (end - start).count();
                automationSeconds.push_back (std::chrono::duration<double> (automated - start).count());
                state.SetIterationTime (seconds);
                blockSeconds.push_back (seconds);
                eventsOut += (std::size_t) midi.getNumEvents();

                // In modified mode blocks come at a pace the message thread
                // can follow (still ten times a 48 kHz host's), so that no
                // edit is dropped.
                if (paced)
                    std::this_thread::sleep_for (std::chrono::microseconds (modifiedBlockPauseUs));
            }

            allocationsAfter = Tavorin::Bench::allocationsOnThisThread();
            locksAfter = Tavorin::Bench::locksOnThisThread();
            finished = true;
        });

        // The message thread takes the handed-over edits and saves the state
        // meanwhile, holding the state lock again and again.
        auto* messageManager = juce::MessageManager::getInstance();
        juce::MemoryBlock saved;
        int saves = 0;

        while (! finished.load())
        {
            if (modified)
            {
                processor.getStateInformation (saved);
                ++saves;
            }
            messageManager->runDispatchLoopUntil (1);
        }

        audioThread.join();
        processor.deliverHandedOverEdits();

        {
            Tavorin::ScopedPiLock lock (processor.stateMutex);
            processor.dataStore = nullptr;
        }

        const auto blocks = (double) state.iterations();
        state.counters["allocs_per_block"] = (double) (allocationsAfter.allocations - allocationsBefore.allocations) / blocks;
        state.counters["alloc_bytes_per_block"] = (double) (allocationsAfter.bytes - allocationsBefore.bytes) / blocks;
        state.counters["locks_per_block"] = (double) (locksAfter.locks - locksBefore.locks) / blocks;
        state.counters["lock_waits"] = (double) (locksAfter.waits - locksBefore.waits);
        state.counters["events_out_per_block"] = (double) eventsOut / blocks;
        state.counters["state_saves"] = (double) saves;

        if (! blockSeconds.empty())
        {
            auto at = [] (std::vector<double>& seconds, double fraction)
            {
                const auto n = (std::ptrdiff_t) ((double) (seconds.size() - 1) * fraction);
                std::nth_element (seconds.begin(), seconds.begin() + n, seconds.end());
                return seconds[(size_t) n] * 1.0e6;
            };
            state.counters["median_block_us"] = at (blockSeconds, 0.5);
            state.counters["p99_block_us"] = at (blockSeconds, 0.99);

            if (modified)
                state.counters["median_automation_us"] = at (automationSeconds, 0.5);
        }

        if (allocationsAfter.allocations != allocationsBefore.allocations)
            state.SkipWithError ("processBlock allocated on the audio thread");
        else if (locksAfter.waits != locksBefore.waits)
            state.SkipWithError ("the audio thread waited for a lock");
    }

    void BM_ProcessBlock_64ControllersIn_32Queued (benchmark::State& state)          { processBlock (state, Mode::plain); }
    void BM_ProcessBlock_64ControllersIn_32Queued_Preset (benchmark::State& state)   { processBlock (state, Mode::preset); }
    void BM_ProcessBlock_64ControllersIn_8Automated_Modified (benchmark::State& state) { processBlock (state, Mode::modified); }
    // Default mode at modified mode's pace: the same work as the first, from cold caches.
    void BM_ProcessBlock_64ControllersIn_32Queued_Paced (benchmark::State& state)    { processBlock (state, Mode::plain, true); }
}

// The MIDI buffer's reserve: what a VST3 host gives, and a roomy one.
BENCHMARK (BM_ProcessBlock_64ControllersIn_32Queued)->Arg (2048)->Arg (8192)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlock_64ControllersIn_32Queued_Preset)->Arg (2048)->Arg (8192)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlock_64ControllersIn_8Automated_Modified)->Arg (2048)->Arg (8192)->Iterations (modifiedBlocks)
    ->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlock_64ControllersIn_32Queued_Paced)->Arg (2048)->Arg (8192)->Iterations (modifiedBlocks)
    ->UseManualTime()->Unit (benchmark::kMicrosecond);
