// How a synth gets a parameter list: the lists embedded in the plug-in as
// candidates next to the MIDI Guide index.
#pragma once

#include "ParamLists/MidiGuide.h"

#include <vector>

namespace ParamsImport
{
    // One entry per embedded list, in the resource table's order, each with its
    // text and its companion's text. Built at the first call (a second caller
    // waits for it) and never changed; every call returns the same vector.
    const std::vector<MidiGuide::Device>& bundledLists();

    // The same reading over any resource table, for tests: names and file names at
    // the same positions, data by resource name.
    using ResourceData = const char* (*) (const char* resourceName, int& size);
    std::vector<MidiGuide::Device> catalogue (const char* const* resourceNames, const char* const* fileNames,
                                              int count, ResourceData data);
}
