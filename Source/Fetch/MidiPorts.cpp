#include "Fetch/MidiPorts.h"

#include "Fetch/MidiPortTransport.h"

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

        Provider snapshot()
        {
            std::lock_guard<std::mutex> hold (providerLock());
            return current();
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

    void setProvider (Provider provider)
    {
        std::lock_guard<std::mutex> hold (providerLock());
        current() = std::move (provider);
    }
}
