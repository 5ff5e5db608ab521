// One synthesizer of the library: its numbering, Get patches settings and its
// preset configurations, with the active configuration's banks and presets.
#pragma once

#include "FetchSettings.h"
#include "Identifiers.h"
#include "PresetConfiguration.h"

struct Synthesizer
{
    juce::String id = Tavorin::Identifiers::newId();
    juce::String name;
    juce::String manufacturer;
    int nrBase = 1; // 0 or 1: the number shown for program 0
    bool useGlobalNumbering = false;
    FetchSettings fetch;
    std::vector<PresetConfiguration> configurations { PresetConfiguration::makeMain() };
    juce::String activeConfigurationId = PresetConfiguration::mainId; // empty = none

    Synthesizer() = default;
    Synthesizer (juce::String nameToUse, juce::String manufacturerToUse)
        : name (std::move (nameToUse)), manufacturer (std::move (manufacturerToUse)) {}

    // The banks and presets of the first configuration whose id is
    // activeConfigurationId; a shared, never-modified empty list when none matches.
    const std::vector<Bank>& banks() const;
    const std::vector<Preset>& presets() const;

    // The active configuration, or nullptr when none matches.
    const PresetConfiguration* activeConfiguration() const;
    PresetConfiguration* activeConfiguration();
};
