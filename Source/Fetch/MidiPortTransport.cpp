#include "Fetch/MidiPortTransport.h"

namespace Fetch
{
    namespace
    {
        juce::String unavailable (const char* kind, const juce::String& portName)
        {
            return juce::String ("The MIDI ") + kind + " " + portName.quoted()
                   + " isn't available. Check that the synth or interface is connected.";
        }
    }

    int MidiPortTransport::findPort (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifierOrName)
    {
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference (i).identifier == identifierOrName)
                return i;
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference (i).name == identifierOrName)
                return i;
        return -1;
    }

    std::unique_ptr<MidiPortTransport> MidiPortTransport::open (const juce::String& inputName,
                                                                const juce::String& outputName,
                                                                juce::String& error)
    {
        std::unique_ptr<MidiPortTransport> transport (new MidiPortTransport());

        const auto outputs = juce::MidiOutput::getAvailableDevices();
        const auto outputIndex = findPort (outputs, outputName);
        if (outputIndex >= 0)
            transport->output = juce::MidiOutput::openDevice (outputs.getReference (outputIndex).identifier);
        if (transport->output == nullptr)
        {
            error = unavailable ("output", outputName);
            return nullptr;
        }

        const auto inputs = juce::MidiInput::getAvailableDevices();
        const auto inputIndex = findPort (inputs, inputName);
        if (inputIndex >= 0)
            transport->input = juce::MidiInput::openDevice (inputs.getReference (inputIndex).identifier, transport.get());
        if (transport->input == nullptr)
        {
            transport->output.reset();
            error = unavailable ("input", inputName);
            return nullptr;
        }

        transport->input->start();
        return transport;
    }

    MidiPortTransport::~MidiPortTransport()
    {
        if (input != nullptr)
            input->stop();
        input.reset();
        output.reset();
        onSysEx = nullptr;
        onControlChange = nullptr;
    }

    bool MidiPortTransport::send (const std::vector<uint8_t>& message)
    {
        if (output == nullptr || message.empty())
            return false;
        output->sendMessageNow (juce::MidiMessage (message.data(), (int) message.size()));
        return true;
    }

    void MidiPortTransport::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
    {
        routeIncoming (message.getRawData(), (size_t) message.getRawDataSize());
    }
}
