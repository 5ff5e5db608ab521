// Finds runs of numbered sections ("Tone 1" to "Tone 4") that the Parameters page
// shows as one section with an instance choice.
#pragma once

#include "LibraryFiles/SectionGroup.h"

#include <vector>

namespace Parameters::SectionGroupDetector
{
    // The groups of three or more neighbouring sections with the same prefix and a
    // number from 1 to 9999, for distinct section names in first-seen order. Two
    // sections or fewer give no group.
    std::vector<SectionGroup> detect (const std::vector<juce::String>& sections);
}
