// A synth's parameter list with its MIDI settings and SysEx dialect, saved as
// the "parameters" object of its pack file.
#pragma once

#include "MachineGroup.h"
#include "ParamDef.h"
#include "SectionGroup.h"
#include "SysExDevice.h"

namespace Parameters
{
    struct SynthConfig
    {
        juce::String synthId;
        juce::String manufacturer;
        juce::String device;
        juce::String csvPath;
        juce::String importDate;
        int rowCount = 0;
        int skippedRowCount = 0;
        int midiChannel = 1;
        bool throttleEnabled = true;
        int throttleIntervalMs = 5;
        int presetSendDelayMs = 0;
        std::vector<MachineGroup> machineGroups;
        std::vector<SectionGroup> sectionGroups;
        std::vector<ParamDef> params;
        std::vector<juce::String> overviewParamIds;
        SysExDevice sysexDevice;
        bool preferSysExOverCc = false;

        // The list's name in texts; a blank maker leaves no stray space.
        juce::String listName() const { return (manufacturer + " " + device).trim(); }
    };
}
