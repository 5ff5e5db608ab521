// A synth with something in every field of its pack file: numbering and fetch
// settings, a bank, a preset with categories and notes, an edited version and
// a second configuration.
#pragma once

#include "LibraryFiles/Synthesizer.h"

namespace Tavorin::Testing
{
    inline Synthesizer sampleSynth()
    {
        Synthesizer synth ("Juno-106", "Roland");
        synth.id = "s1";
        synth.nrBase = 0;
        synth.useGlobalNumbering = true;
        synth.fetch.profileId = "roland-juno106";
        synth.fetch.deviceId = 3;
        synth.fetch.keepPatchData = false;
        synth.fetch.bankNumbers = "alt";

        auto& main = synth.configurations[0];
        main.banks = { { "b1", "A", 0, 1 } };
        Preset preset;
        preset.id = "p1";
        preset.nr = 5;
        preset.name = "Brass";
        preset.bankId = "b1";
        preset.synthId = "s1";
        preset.categoryIds = { "c1", "", "c1" };
        preset.starred = true;
        preset.notes = "warm";
        main.presets = { preset, Preset() };
        main.modifieds["p1"] = { { "v1", "Brighter", { { "Filter::Cutoff", 90 }, { "::Level", -3 } } } };
        main.modifieds["p0"] = {};
        main.activeModifiedIds["p1"] = "v1";

        PresetConfiguration live;
        live.id = "cfg2";
        live.name = "Live";
        synth.configurations.push_back (live);
        return synth;
    }
}
