// One parameter of a synth's parameter list: how it is addressed over CC, NRPN
// or SysEx, its range and its value labels.
#pragma once

#include "EnumEntry.h"
#include "SysExEncoding.h"

#include <cstdint>
#include <vector>

namespace Parameters
{
    struct ParamDef
    {
        enum Protocol : int
        {
            cc = 0,
            nrpn = 1,
            sysex = 2
        };

        juce::String section;
        juce::String name;
        juce::String description;
        juce::String notes;
        int protocol = cc;
        int ccMsb = -1;
        int nrpnMsb = -1;
        int nrpnLsb = -1;
        int minValue = 0;
        int maxValue = 127;
        int defaultValue = 64;
        bool centered = false;
        std::vector<EnumEntry> usage;
        std::vector<uint8_t> sysexAddress;
        SysExEncoding sysexEncoding = SysExEncoding::none;
        int sysexRawMin = 0;
        int sysexRawMax = 0;
        int sysexRawDefault = 0;
        int sysexDisplayMin = 0;
        int sysexDisplayMax = 0;

        // Section and name joined by "::", also when the section is empty.
        juce::String paramId() const { return section + "::" + name; }
    };
}
