// The one way the Get patches, learn and list-check flows list MIDI ports and
// open a pair of them. The platform's devices serve by default; tests put a
// provider of their own in its place for the whole process.
#pragma once

#include "Fetch/Transport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace Fetch::MidiPorts
{
    struct Provider
    {
        std::function<juce::Array<juce::MidiDeviceInfo>()> inputs;
        std::function<juce::Array<juce::MidiDeviceInfo>()> outputs;
        // Null with a sentence for the user in error when a port cannot be opened.
        std::function<std::unique_ptr<Transport> (const juce::String& inputName, const juce::String& outputName,
                                                  juce::String& error)> open;
    };

    // In the platform's order; any thread.
    juce::Array<juce::MidiDeviceInfo> inputs();
    juce::Array<juce::MidiDeviceInfo> outputs();

    // Opens the named pair; any thread (the flows call it on workers).
    std::unique_ptr<Transport> open (const juce::String& inputName, const juce::String& outputName,
                                     juce::String& error);

    // The names of a list of ports, in order.
    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& ports);

    // The standalone app lists a simulated synth as one more pair of ports when
    // this variable names a built-in profile: for end-to-end tests and
    // demonstrations on machines without MIDI devices.
    inline constexpr const char* simulatedSynthVariable = "TAVORIN_SIMULATED_SYNTH";

    // "Tavorin simulated " and the profile's name: the simulated synth's port.
    juce::String simulatedPortName (const juce::String& profileId);

    // The platform's ports with the simulated synth of the profile added to both
    // lists; opening that pair gives a synth that answers as the profile says.
    // A default provider when no built-in profile has the id.
    Provider simulatedProvider (const juce::String& profileId);

    // Replaces the provider (an empty member keeps the platform's for that call);
    // a default Provider brings the platform's back.
    void setProvider (Provider provider);

    // A provider for the life of a scope, then the platform's again.
    class ScopedProvider
    {
    public:
        explicit ScopedProvider (Provider provider) { setProvider (std::move (provider)); }
        ~ScopedProvider() { setProvider ({}); }
        ScopedProvider (const ScopedProvider&) = delete;
        ScopedProvider& operator= (const ScopedProvider&) = delete;
    };
}
