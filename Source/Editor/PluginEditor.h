// The plug-in window: the kit's look-and-feel, the window's own library store
// (lent to the processor while the window lives) and the main layout over it,
// seeded from the plug-in state. It follows the processor through its three
// hooks while it lives and clears them when it goes.
#pragma once

#include "Editor/MainLayout.h"
#include "Editor/ParametersPageActions.h"
#include "UI/TavorinLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class DataStore;
class TavorinAudioProcessor;

class TavorinAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 640;

    explicit TavorinAudioProcessorEditor (TavorinAudioProcessor& owner);
    ~TavorinAudioProcessorEditor() override;

    void resized() override;

    MainLayout& mainLayout() { return *layout; }
    DataStore& dataStore() { return *store; }
    ParametersPageActions& parametersPageActions() { return *pageActions; }

    // Hands the current preset's versions to the Parameters header bar.
    void pushVersionsStateToUi();

private:
    void loadLibrary();

    TavorinAudioProcessor& tavorin;
    TavorinLookAndFeel lookAndFeel;
    std::shared_ptr<DataStore> store;
    std::unique_ptr<MainLayout> layout;
    std::unique_ptr<ParametersPageActions> pageActions;   // goes before the layout it answers

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavorinAudioProcessorEditor)
};
