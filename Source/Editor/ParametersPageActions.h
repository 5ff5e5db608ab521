// The editor's answers to the Parameters page and the preset table's versions
// menu, in one object the editor owns: preset versions, reading the synth's
// current sound, and the list check and learning. Message thread only.
#pragma once

#include "Editor/CurrentSoundRead.h"
#include "Editor/ListLearnActions.h"
#include "Editor/PresetVersionActions.h"

class DataStore;
class MainLayout;
class TavorinAudioProcessor;

class ParametersPageActions
{
public:
    ParametersPageActions (TavorinAudioProcessor& processor, MainLayout& layout, DataStore& store);

    // Sets the header bar's, the page's and the preset table's callbacks.
    void install();

    // The current preset's versions into the header bar (after every change of
    // the processor's mode, versions or dirty flag).
    void pushToUi();

    PresetVersionActions versions;
    CurrentSoundRead soundRead;
    ListLearnActions learn;

    JUCE_DECLARE_NON_COPYABLE (ParametersPageActions)
};
