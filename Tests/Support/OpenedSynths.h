// Simulated synths for fake MIDI ports, counted while their ports are open, so
// a test knows when a flow has closed them, and the latest one handed out, so
// a test can turn a control once a flow listens to it.
#pragma once

#include "Support/FakeMidiPorts.h"
#include "Support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Tavorin::Testing
{
    class OpenedSynths
    {
    public:
        // Each synth answers without latency after setUp (a responder, faults) ran on it.
        FakeMidiPorts::MakeSynth maker (std::function<void (SimulatedSynth&)> setUp = {})
        {
            return [s = state, setUp] () -> std::unique_ptr<SimulatedSynth> {
                auto synth = std::make_unique<Counted> (s);
                synth->setLatencyMs (0);
                if (setUp)
                    setUp (*synth);
                std::lock_guard<std::mutex> hold (s->lock);
                s->latest = synth.get();
                return synth;
            };
        }

        // Synths whose ports are open now.
        int open() const { return state->open.load(); }

        // The latest synth once a flow listens to it (null after a time-out);
        // valid until the flow closes its ports. Taken: the next call waits for a new one.
        SimulatedSynth* takeListening (int timeoutMs = 5000)
        {
            if (! runMessageLoopUntil ([this] {
                    std::lock_guard<std::mutex> hold (state->lock);
                    return state->latest != nullptr && (bool) state->latest->onControlChange;
                }, timeoutMs))
                return nullptr;
            std::lock_guard<std::mutex> hold (state->lock);
            return std::exchange (state->latest, nullptr);
        }

    private:
        struct State
        {
            std::atomic<int> open { 0 };
            std::mutex lock;
            SimulatedSynth* latest = nullptr;
        };

        struct Counted : SimulatedSynth
        {
            explicit Counted (std::shared_ptr<State> s) : state (std::move (s)) { ++state->open; }
            ~Counted() override
            {
                {
                    std::lock_guard<std::mutex> hold (state->lock);
                    if (state->latest == this)
                        state->latest = nullptr;
                }
                --state->open;
            }
            std::shared_ptr<State> state;
        };

        std::shared_ptr<State> state = std::make_shared<State>();
    };
}
