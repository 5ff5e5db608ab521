// What the window's synth flows (reading the sound, the list check, learning)
// start from: the processor's selected synth as the window's library holds it,
// its parameter list, its name and the MIDI ports chosen in Get patches.
#pragma once

#include "LibraryFiles/SynthConfig.h"
#include "LibraryFiles/Synthesizer.h"

#include <optional>

class DataStore;
class TavorinAudioProcessor;

struct SelectedSynth
{
    juce::String synthId;
    const Synthesizer* synth = nullptr;
    const Parameters::SynthConfig* list = nullptr;   // null when the synth has none
    juce::String name;                              // trimmed
    juce::String inputPort, outputPort;

    // None when no synth is selected or the library does not hold it. Reads the
    // plug-in state under the processor's state lock.
    static std::optional<SelectedSynth> of (const TavorinAudioProcessor& processor, const DataStore& store);
};
