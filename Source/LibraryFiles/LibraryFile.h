// "library.json", the index of a library: synth headers, categories and
// favourite lists inside the integrity envelope; also read in its earlier
// plain and "synthIds" forms.
#pragma once

#include "LibraryData.h"

namespace Tavorin
{
    class SaveJournal;
}

struct LibraryFile
{
    static constexpr const char* fileName = "library.json";

    juce::File file; // the storage folder's "library.json"

    // The index of a storage folder.
    static LibraryFile inFolder (const juce::File& storageFolder) { return { storageFolder.getChildFile (fileName) }; }

    // Fills data (its three lists replaced) from the file; false and data
    // untouched when missing, damaged, newer or not JSON. Headers whose id
    // cannot name a pack file are dropped with a log line.
    bool load (LibraryData& data, int* revisionOut = nullptr) const;

    // The payload the store writes: "synths", "categories", "favorites".
    static juce::var toPayload (const LibraryData& data);

    // Writes toPayload (data) with the revision given through the envelope.
    bool save (const LibraryData& data, int revisionId, Tavorin::SaveJournal* journal) const;
};
