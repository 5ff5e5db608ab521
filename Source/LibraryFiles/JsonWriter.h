// The system's JSON writer: the framework's layout (CR LF, two-space indent,
// ": " after keys), but text is written as raw UTF-8 rather than \u escapes, and
// every double reads back to the same value. Every JSON file the system writes
// goes through here.
#pragma once

#include "FlatJson.h"

#include <juce_core/juce_core.h>

#include <string>

namespace Tavorin::JsonWriter
{
    // The multi-line layout for files, or the single-line layout for requests
    // and journal records.
    juce::String toString (const juce::var& value, bool allOnOneLine = false);
    void writeToStream (juce::OutputStream& out, const juce::var& value, bool allOnOneLine = false);
    // The same text as its UTF-8 bytes.
    std::string toUtf8 (const juce::var& value, bool allOnOneLine = false);
    // The same layout of a FlatJson value, appended to out; indent is that of
    // the line the value starts on (the value of a member of a top-level object: 2).
    // A gap (multi-line only; may be null) is left where it says.
    void appendUtf8 (std::string& out, const FlatJson& document, FlatJson::Index value, bool allOnOneLine = false,
                     int indent = 0, FlatJson::Gap* gap = nullptr);
    // The text of a met gap's elements [from, to), with the line ends and commas
    // that follow each: the runs of all elements in order fill the gap.
    void appendElements (std::string& out, const FlatJson& document, const FlatJson::Gap& gap, int from, int to);

    // A double as the framework writes it, or the shortest text that reads back
    // exactly where the framework's 15-16 digits would not.
    juce::String doubleToText (double value);
}
