#include "PluginProcessor.h"

TavorinAudioProcessor::TavorinAudioProcessor()
    : AudioProcessor (BusesProperties())
{
}

void TavorinAudioProcessor::prepareToPlay (double, int) {}

bool TavorinAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();
}

void TavorinAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&)
{
    // Incoming MIDI stays in the buffer and passes through.
    audio.clear();
}

juce::AudioProcessorEditor* TavorinAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavorinAudioProcessor();
}
