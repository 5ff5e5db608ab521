// The append-only save journal of a storage folder (".savejournal"): one line per
// written, deleted or restored library file with its Merkle root, and the check
// that finds files whose content on disk differs from their last record.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Tavorin
{
    class SaveJournal
    {
    public:
        static constexpr juce::int64 rotateAboveBytes = 262144;
        static constexpr int secondLookDelayMs = 500;
        static constexpr const char* journalName = ".savejournal";
        static constexpr const char* previousJournalName = ".savejournal.1";
        static constexpr const char* rotateLockName = ".savejournal.rotate.lock";
        static constexpr const char* acknowledgedName = ".savejournal.acked";

        // One journaled file whose root on disk differs from its last record.
        struct Mismatch
        {
            juce::String path;         // relative to the storage folder, "/" separators
            juce::String expectedRoot; // root of the last record
            juce::String actualRoot;   // root on disk at the second look; empty when unparsable
            juce::String journalTs;    // "ts" of the last record

            bool operator== (const Mismatch& other) const
            {
                return path == other.path && expectedRoot == other.expectedRoot
                    && actualRoot == other.actualRoot && journalTs == other.journalTs;
            }

            // The line ".savejournal.acked" holds for it: path, TAB, expected, TAB, actual.
            juce::String acknowledgedLine() const;
        };

        explicit SaveJournal (const juce::File& storageFolder);

        // Appends a record for a file inside the storage folder (an empty root
        // records a deletion); files elsewhere are ignored.
        void record (const juce::File& file, const juce::String& merkleRoot);

        // The mismatches not yet acknowledged, by path. Sleeps secondLookDelayMs
        // between its two looks when there are candidates.
        std::vector<Mismatch> checkRecent() const;

        // Appends mismatches shown to the user to ".savejournal.acked" (whole
        // lines, each once, CR LF). False when the file cannot be written.
        bool acknowledge (const std::vector<Mismatch>& shown) const;

        // The "merkleRoot" text of a file on disk as the check reads it (not
        // verified); empty when unreadable or not a JSON object.
        static juce::String rootOnDisk (const juce::File& file);

        const juce::File& getStorageFolder() const noexcept { return root; }
        const juce::File& getJournalFile() const noexcept { return journal; }

    private:
        struct Pending
        {
            juce::String path, expectedRoot, journalTs;
            juce::File file;
        };

        void rotateIfLarge();
        juce::StringArray acknowledgedLines() const;

        juce::File root;
        juce::File journal;
    };
}
