// One alternative set of banks and presets of a synth, with the edited versions
// of its presets, and its JSON form inside the pack file.
#pragma once

#include "Bank.h"
#include "FlatJson.h"
#include "ModifiedSnapshot.h"
#include "Preset.h"

#include <map>

struct PresetConfiguration
{
    static constexpr const char* mainId = "main";
    static constexpr const char* mainName = "Default presets";

    juce::String id;
    juce::String name;
    std::vector<Bank> banks;
    std::vector<Preset> presets;
    std::map<juce::String, std::vector<Parameters::ModifiedSnapshot>> modifieds; // by preset id
    std::map<juce::String, juce::String> activeModifiedIds;                      // preset id -> snapshot id

    // The first configuration every synth has: id "main", "Default presets".
    static PresetConfiguration makeMain();

    // The configuration object of the pack file.
    juce::var toVar() const;

    // The same object added to document (which borrows this configuration's texts).
    Tavorin::FlatJson::Index addTo (Tavorin::FlatJson& document, const char* key = nullptr) const;

    // Reads a configuration object loosely; anything that is not an object gives
    // an empty configuration.
    static PresetConfiguration fromVar (const juce::var& value);
    // The same from a node of a parsed document, its presets without a var each.
    static PresetConfiguration fromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value);
    // The same in two steps: the presets alone (the most of the work, which
    // reports nothing), then the rest around them.
    static std::vector<Preset> presetsFromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value);
    static PresetConfiguration fromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value,
                                         std::vector<Preset> presets);
    // The rest from the node as a var without its presets (FlatJson::toVar
    // leaving them out), which may be made beforehand.
    static PresetConfiguration fromVar (const juce::var& withoutPresets, std::vector<Preset> presets);
};
