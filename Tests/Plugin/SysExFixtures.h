// Parameters with a SysEx form for the tests of the SysEx codec and reader.
#pragma once

#include "LibraryFiles/ParamDef.h"

namespace Tavorin::Testing
{
    inline Parameters::ParamDef sysexParam (const juce::String& section, const juce::String& name,
                                            std::vector<uint8_t> address, Parameters::SysExEncoding encoding,
                                            int rawMin = 0, int rawMax = 127, int minValue = 0, int maxValue = 127)
    {
        Parameters::ParamDef p;
        p.section = section;
        p.name = name;
        p.protocol = Parameters::ParamDef::sysex;
        p.sysexAddress = std::move (address);
        p.sysexEncoding = encoding;
        p.sysexRawMin = rawMin;
        p.sysexRawMax = rawMax;
        p.minValue = minValue;
        p.maxValue = maxValue;
        return p;
    }
}
