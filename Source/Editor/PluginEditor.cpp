#include "PluginEditor.h"

#include "Plugin/PluginProcessor.h"
#include "StandaloneDevices.h"

namespace
{
    constexpr int statusHeight = 28;
    constexpr int initialWidth = 640;
    constexpr int initialHeight = 480;
}

TavorinAudioProcessorEditor::TavorinAudioProcessorEditor (TavorinAudioProcessor& owner)
    : AudioProcessorEditor (owner), tavorin (owner), parameters (owner)
{
    addAndMakeVisible (status);
    addAndMakeVisible (parameters);

    auto refresh = [this] { refreshStatus(); };
    tavorin.onModeChanged = refresh;
    tavorin.onVersionsChanged = refresh;
    tavorin.onDirtyChanged = refresh;

    Tavorin::StandaloneDevices::installFor (tavorin);
    refreshStatus();
    setSize (initialWidth, initialHeight);
}

TavorinAudioProcessorEditor::~TavorinAudioProcessorEditor()
{
    tavorin.onModeChanged = nullptr;
    tavorin.onVersionsChanged = nullptr;
    tavorin.onDirtyChanged = nullptr;

    Tavorin::ScopedPiLock lock (tavorin.stateMutex);
    tavorin.dataStore = nullptr;
}

void TavorinAudioProcessorEditor::refreshStatus()
{
    juce::String synth;

    {
        Tavorin::ScopedPiLock lock (tavorin.stateMutex);
        synth = tavorin.pluginState.selectedSynthId;
    }

    status.setText ((synth.isEmpty() ? juce::String ("No synth selected") : "Synth " + synth)
                        + (tavorin.dirty.load() ? "  (unsaved versions)" : ""),
                    juce::dontSendNotification);
}

void TavorinAudioProcessorEditor::resized()
{
    auto area = getLocalBounds();
    status.setBounds (area.removeFromTop (statusHeight).reduced (8, 0));
    parameters.setBounds (area);
}
