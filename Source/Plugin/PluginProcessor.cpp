#include "PluginProcessor.h"

#include "Editor/PluginEditor.h"

TavorinAudioProcessor::TavorinAudioProcessor()
    : AudioProcessor (BusesProperties())
{
}

TavorinAudioProcessor::~TavorinAudioProcessor() = default;

void TavorinAudioProcessor::prepareToPlay (double sampleRate, int)
{
    midiEngine.prepare (sampleRate);
}

void TavorinAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    midiInputRouter.process (midi);
    midiEngine.writeBlock (midi, audio.getNumSamples(), &wireLog);
}

juce::AudioProcessorEditor* TavorinAudioProcessor::createEditor()
{
    return new TavorinAudioProcessorEditor (*this);
}

void TavorinAudioProcessor::sendToEngine (juce::MidiMessage message)
{
    midiEngine.queue (std::move (message));
}

//==============================================================================
void TavorinAudioProcessor::raiseHook (Hook hook)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        runHook (hook);
    else
        hookDispatch.post (hook);
}

void TavorinAudioProcessor::runHook (Hook hook)
{
    auto& function = hook == Hook::modeChanged       ? onModeChanged
                   : hook == Hook::versionsChanged   ? onVersionsChanged
                                                     : onDirtyChanged;
    if (function)
        function();
}

void TavorinAudioProcessor::HookDispatch::post (Hook hook) noexcept
{
    pending.fetch_or (1u << (unsigned) hook);
    triggerAsyncUpdate();
}

void TavorinAudioProcessor::HookDispatch::handleAsyncUpdate()
{
    const auto raised = pending.exchange (0);

    // The order in which the versions code raises them.
    for (auto hook : { Hook::modeChanged, Hook::dirtyChanged, Hook::versionsChanged })
        if ((raised & (1u << (unsigned) hook)) != 0)
            processor.runHook (hook);
}

void TavorinAudioProcessor::DirtySignal::handleAsyncUpdate()
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TavorinAudioProcessor();
}
