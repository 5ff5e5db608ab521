// The preset-list CSV of one synth: the active configuration's presets, one line
// each, with the header "Nr,Name,Bank Name,MSB,LSB,Category,Notes"; and writing
// it to the file the user picked, durably, with CR LF line ends.
#pragma once

#include "LibraryFiles/Category.h"
#include "LibraryFiles/Synthesizer.h"

#include <vector>

namespace CsvExporter
{
    inline constexpr const char* header = "Nr,Name,Bank Name,MSB,LSB,Category,Notes";

    // The file text with "\n" line ends, and how many presets it holds and left
    // out (a preset whose bank the configuration does not have).
    struct Table
    {
        juce::String text;
        int written = 0;
        int leftOut = 0;
    };

    // Presets sorted by bank id (as text), then number.
    Table build (const Synthesizer& synth, const std::vector<Category>& categories);

    // build's text alone.
    juce::String exportSynth (const Synthesizer& synth, const std::vector<Category>& categories);

    // Every "\n" not already preceded by "\r" becomes "\r\n".
    juce::String withCrLf (const juce::String& text);

    // Replaces the file with the text as UTF-8 without a byte-order mark and with
    // CR LF line ends, through a flushed temporary file renamed over it. False,
    // with the file as it was, when it cannot be written.
    bool writeFile (const juce::File& file, const juce::String& text);

    // The name the save dialog suggests: the synth's name with blanks, "/", ":"
    // and "\" made "_", and ".csv".
    juce::String suggestedFileName (const juce::String& synthName);

    // "Exported N preset(s) to <file name>", and how many were left out when any were.
    juce::String completeMessage (int written, int leftOut, const juce::String& fileName);
}
