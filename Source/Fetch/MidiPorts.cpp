#include "Fetch/MidiPorts.h"

#include "Fetch/BuiltinProfiles.h"
#include "Fetch/MidiPortTransport.h"
#include "Fetch/ProfileSynth.h"
#include "Fetch/SimulatedSynth.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace Fetch::MidiPorts
{
    namespace
    {
        std::mutex& providerLock()
        {
            static std::mutex lock;
            return lock;
        }

        Provider& current()
        {
            static Provider provider;
            return provider;
        }

        // The environment's simulated synth, only in the standalone app.
        const Provider& environmentProvider()
        {
            static const Provider provider = [] {
                const auto id = juce::SystemStats::getEnvironmentVariable (simulatedSynthVariable, {});
                if (id.isEmpty() || juce::JUCEApplicationBase::createInstance == nullptr)
                    return Provider {};
                return simulatedProvider (id);
            }();
            return provider;
        }

        Provider snapshot()
        {
            {
                std::lock_guard<std::mutex> hold (providerLock());
                if (current().inputs || current().outputs || current().open)
                    return current();
            }
            return environmentProvider();
        }
    }

    juce::Array<juce::MidiDeviceInfo> inputs()
    {
        const auto provider = snapshot();
        return provider.inputs ? provider.inputs() : juce::MidiInput::getAvailableDevices();
    }

    juce::Array<juce::MidiDeviceInfo> outputs()
    {
        const auto provider = snapshot();
        return provider.outputs ? provider.outputs() : juce::MidiOutput::getAvailableDevices();
    }

    std::unique_ptr<Transport> open (const juce::String& inputName, const juce::String& outputName, juce::String& error)
    {
        const auto provider = snapshot();
        if (provider.open)
            return provider.open (inputName, outputName, error);
        return MidiPortTransport::open (inputName, outputName, error);
    }

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& ports)
    {
        juce::StringArray names;
        for (auto& port : ports)
            names.add (port.name);
        return names;
    }

    juce::String simulatedPortName (const juce::String& profileId)
    {
        const auto* profile = BuiltinProfiles::find (profileId);
        return profile != nullptr ? "Tavorin simulated " + profile->name : juce::String();
    }

    Provider simulatedProvider (const juce::String& profileId)
    {
        const auto* profile = BuiltinProfiles::find (profileId);
        if (profile == nullptr)
            return {};
        const auto name = simulatedPortName (profileId);
        const auto withSimulated = [name] (juce::Array<juce::MidiDeviceInfo> ports) {
            ports.add ({ name, "tavorin-simulated" });
            return ports;
        };
        Provider provider;
        provider.inputs = [withSimulated] { return withSimulated (juce::MidiInput::getAvailableDevices()); };
        provider.outputs = [withSimulated] { return withSimulated (juce::MidiOutput::getAvailableDevices()); };
        provider.open = [name, builtin = *profile] (const juce::String& in, const juce::String& out,
                                                     juce::String& error) -> std::unique_ptr<Transport> {
            if (in != name && out != name)
                return MidiPortTransport::open (in, out, error);
            if (in != out)
            {
                error = "The simulated synth answers on its own pair of ports only.";
                return nullptr;
            }
            auto synth = std::make_unique<SimulatedSynth>();
            auto model = std::make_shared<ProfileSynth> (builtin);
            synth->setResponder ([model, respond = model->responder()] (const SimulatedSynth::Message& m) {
                return respond (m);
            });
            return synth;
        };
        return provider;
    }

    void setProvider (Provider provider)
    {
        std::lock_guard<std::mutex> hold (providerLock());
        current() = std::move (provider);
    }
}
