// What one plug-in instance keeps in the host's project besides its parameter
// versions: the synth it works with, its storage folder and window settings.
#pragma once

#include <juce_core/juce_core.h>

struct PluginState
{
    static constexpr int defaultWindowWidth = 800;
    static constexpr int defaultWindowHeight = 600;

    juce::String selectedSynthId;
    juce::String lastPresetId;
    juce::String storageFolder;        // full path of the library's storage folder
    juce::String activeConfigurationId;
    int windowWidth = defaultWindowWidth;     // pixels
    int windowHeight = defaultWindowHeight;   // pixels
    bool loggingEnabled = false;
    float uiScale = 1.0f;
};
