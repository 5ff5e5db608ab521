#include "PluginEditor.h"

#include "Plugin/PluginProcessor.h"
#include "StandaloneDevices.h"
#include "Store/DataStore.h"
#include "Store/Prefs.h"

TavorinAudioProcessorEditor::TavorinAudioProcessorEditor (TavorinAudioProcessor& owner)
    : AudioProcessorEditor (owner), tavorin (owner), store (std::make_shared<DataStore>())
{
    setLookAndFeel (&lookAndFeel);

    PluginState state;
    {
        Tavorin::ScopedPiLock lock (tavorin.stateMutex);
        state = tavorin.pluginState;
        tavorin.dataStore = store.get();
    }

    loadLibrary();

    layout = std::make_unique<MainLayout> (*store, tavorin.midiEngine, &tavorin.parameterRegistry);
    layout->filter.synthId = state.selectedSynthId;
    layout->currentPresetId = state.lastPresetId;
    layout->pendingInitialSend = state.lastPresetId.isNotEmpty();
    layout->setLoggingEnabled (state.loggingEnabled);

    layout->onPresetSelected = [this] (juce::String synthId, juce::String presetId) {
        tavorin.onPresetSelected (synthId, presetId);
    };
    layout->onSynthChanged = [this] (juce::String synthId) {
        PluginState changed;
        {
            Tavorin::ScopedPiLock lock (tavorin.stateMutex);
            changed = tavorin.pluginState;
        }
        if (changed.selectedSynthId == synthId)
            return;
        changed.selectedSynthId = synthId;
        tavorin.setPluginState (changed);
    };
    layout->onLoggingChanged = [this] (bool on) {
        Tavorin::ScopedPiLock lock (tavorin.stateMutex);
        tavorin.pluginState.loggingEnabled = on;
    };
    pageActions = std::make_unique<ParametersPageActions> (tavorin, *layout, *store);
    pageActions->install();
    addAndMakeVisible (*layout);
    layout->refreshAll();

    auto followProcessor = [this] {
        pushVersionsStateToUi();
        layout->repaint();
    };
    tavorin.onModeChanged = followProcessor;
    tavorin.onVersionsChanged = followProcessor;
    tavorin.onDirtyChanged = followProcessor;
    pushVersionsStateToUi();

    Tavorin::StandaloneDevices::installFor (tavorin);
    setSize (defaultWidth, defaultHeight);
}

TavorinAudioProcessorEditor::~TavorinAudioProcessorEditor()
{
    tavorin.onModeChanged = nullptr;
    tavorin.onVersionsChanged = nullptr;
    tavorin.onDirtyChanged = nullptr;

    pageActions.reset();
    layout.reset();
    {
        Tavorin::ScopedPiLock lock (tavorin.stateMutex);
        tavorin.dataStore = nullptr;
    }
    setLookAndFeel (nullptr);
}

void TavorinAudioProcessorEditor::loadLibrary()
{
    // The library of the instance's folder, else of the saved one, read here
    // until the window's background load takes it over.
    juce::String path;
    {
        Tavorin::ScopedPiLock lock (tavorin.stateMutex);
        path = tavorin.pluginState.storageFolder;
    }
    if (path.isEmpty())
        path = Tavorin::Prefs::load (Tavorin::Prefs::folderPathName);
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        store->loadFromFolder (juce::File (path), DataStore::LoadMode::HeadersOnly);
}

void TavorinAudioProcessorEditor::pushVersionsStateToUi()
{
    pageActions->pushToUi();
}

void TavorinAudioProcessorEditor::resized()
{
    layout->setBounds (getLocalBounds());
}
