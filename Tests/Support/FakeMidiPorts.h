// MIDI ports for the flows' tests: named port lists in place of the platform's,
// and an opener that hands out a simulated synth (or refuses with the platform's
// own sentence). Records which pairs were opened.
#pragma once

#include "Fetch/MidiPorts.h"
#include "Support/SimulatedSynth.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tavorin::Testing
{
    class FakeMidiPorts
    {
    public:
        using MakeSynth = std::function<std::unique_ptr<SimulatedSynth>()>;

        FakeMidiPorts (juce::StringArray inputNames, juce::StringArray outputNames, MakeSynth makeSynth = {})
            : state (std::make_shared<State>())
        {
            state->inputs = std::move (inputNames);
            state->outputs = std::move (outputNames);
            state->makeSynth = std::move (makeSynth);

            Fetch::MidiPorts::Provider provider;
            provider.inputs = [s = state] { return devices (s, true); };
            provider.outputs = [s = state] { return devices (s, false); };
            provider.open = [s = state] (const juce::String& in, const juce::String& out, juce::String& error)
                -> std::unique_ptr<Fetch::Transport> {
                std::lock_guard<std::mutex> hold (s->lock);
                s->opened.push_back ({ in, out });
                if (! s->outputs.contains (out))
                {
                    error = "The MIDI output " + out.quoted() + " isn't available. Check that the synth or interface is connected.";
                    return nullptr;
                }
                if (! s->inputs.contains (in))
                {
                    error = "The MIDI input " + in.quoted() + " isn't available. Check that the synth or interface is connected.";
                    return nullptr;
                }
                if (s->makeSynth)
                    return s->makeSynth();
                return std::make_unique<SimulatedSynth>();
            };
            Fetch::MidiPorts::setProvider (std::move (provider));
        }

        ~FakeMidiPorts() { Fetch::MidiPorts::setProvider ({}); }

        void setInputs (juce::StringArray names) { std::lock_guard<std::mutex> hold (state->lock); state->inputs = std::move (names); }
        void setOutputs (juce::StringArray names) { std::lock_guard<std::mutex> hold (state->lock); state->outputs = std::move (names); }

        std::vector<std::pair<juce::String, juce::String>> opened() const
        {
            std::lock_guard<std::mutex> hold (state->lock);
            return state->opened;
        }

        FakeMidiPorts (const FakeMidiPorts&) = delete;
        FakeMidiPorts& operator= (const FakeMidiPorts&) = delete;

    private:
        struct State
        {
            std::mutex lock;
            juce::StringArray inputs, outputs;
            MakeSynth makeSynth;
            std::vector<std::pair<juce::String, juce::String>> opened;
        };

        static juce::Array<juce::MidiDeviceInfo> devices (const std::shared_ptr<State>& s, bool inputs)
        {
            std::lock_guard<std::mutex> hold (s->lock);
            juce::Array<juce::MidiDeviceInfo> list;
            for (auto& name : inputs ? s->inputs : s->outputs)
                list.add ({ name, "fake:" + name });
            return list;
        }

        std::shared_ptr<State> state;
    };
}
