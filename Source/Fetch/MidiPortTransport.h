// The transport over a pair of the platform's MIDI ports, one input and one
// output, opened by identifier or display name.
#pragma once

#include "Fetch/Transport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace Fetch
{
    class MidiPortTransport : public Transport,
                              public juce::MidiInputCallback
    {
    public:
        // Opens the output, then the input, and starts the input. Null with a
        // sentence for the user in error when a port is missing or unusable;
        // error is left alone on success.
        static std::unique_ptr<MidiPortTransport> open (const juce::String& inputName,
                                                        const juce::String& outputName,
                                                        juce::String& error);

        // The index of the port a user's text names: the device whose
        // identifier equals it exactly, else the first whose display name
        // does; -1 when none.
        static int findPort (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifierOrName);

        ~MidiPortTransport() override;

        // Hands the bytes to the output at once as one message, unchecked.
        bool send (const std::vector<uint8_t>& message) override;

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    private:
        MidiPortTransport() = default;

        std::unique_ptr<juce::MidiInput> input;
        std::unique_ptr<juce::MidiOutput> output;
    };
}
