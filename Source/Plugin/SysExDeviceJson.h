// The ".device.json" companion of a parameter-list CSV: how the synth takes
// and answers SysEx, read from the file's "sysex" object.
#pragma once

#include "LibraryFiles/SysExDevice.h"

#include <juce_core/juce_core.h>

namespace Parameters::SysExDeviceJson
{
    // Fills the device from the file's text; text that is not JSON, or a file
    // that gives no usable device, leaves the default device.
    void parseText (const juce::String& text, SysExDevice& device);

    // The same, true for a usable device. firstError receives the first problem
    // met as a sentence for the user (why the file was refused, or the first
    // item that was dropped from a usable file); it is left alone when none.
    bool parseText (const juce::String& text, SysExDevice& device, juce::String& firstError);

    // Resets the device, then fills it from a parsed file; true when the file
    // gives a usable device, otherwise the device holds the default.
    bool parse (const juce::var& file, SysExDevice& device);
    bool parse (const juce::var& file, SysExDevice& device, juce::String& firstError);

    // The companion in the CSV's folder: Synth.csv gives Synth.device.json,
    // Synth.old.csv gives Synth.old.device.json. It need not exist.
    juce::File companionFor (const juce::File& csvFile);
}
