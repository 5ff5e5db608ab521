// The display text of a raw parameter value: its value label, or the number,
// shown in the SysEx display range when the parameter has one.
#pragma once

#include "LibraryFiles/ParamDef.h"

namespace Parameters
{
    juce::String valueText (const ParamDef& def, int value);

    // Nearest integer, halves to the even neighbour, kept inside int: the
    // rounding of every value converted between ranges in the parameter path.
    int roundHalfEven (double value) noexcept;
}
