// The plug-in window. For now the least the processor relies on: it follows
// the processor through its three hooks while it lives, shows the instance's
// synth and the host parameters, and clears the hooks when it goes.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TavorinAudioProcessor;

class TavorinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TavorinAudioProcessorEditor (TavorinAudioProcessor& owner);
    ~TavorinAudioProcessorEditor() override;

    void resized() override;

private:
    void refreshStatus();

    TavorinAudioProcessor& tavorin;
    juce::Label status;
    juce::GenericAudioProcessorEditor parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavorinAudioProcessorEditor)
};
