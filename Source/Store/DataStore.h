// The in-memory library of one plug-in window: the synthesizers of a storage
// folder (loaded or header-only stubs) with their parameter lists, the categories
// and favourite lists, and what makes saving safe when several instances share
// the folder: dirty marks, the revision last seen per file, and the revision check
// made under the folder's save lock.
#pragma once

#include "LibraryFiles/Category.h"
#include "LibraryFiles/FavoriteList.h"
#include "LibraryFiles/SynthConfig.h"
#include "LibraryFiles/SynthHeader.h"
#include "LibraryFiles/Synthesizer.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Tavorin
{
    class SaveJournal;
}

class DataStore
{
public:
    // A file that a load replaced with a copy from a backup.
    struct RecoveryEvent
    {
        juce::String file;           // relative path
        juce::String backupName;     // the backup folder the copy came from
        juce::String backupTime;     // local ISO 8601 time with milliseconds and offset
        juce::String quarantinePath; // full path of the damaged file's copy; empty when none
    };

    // A save that was not made because the file on disk is not the one this store knows.
    struct Conflict
    {
        juce::String file;        // relative path
        int expectedRevision = 0; // what this store last read or wrote
        int diskRevision = 0;     // what is on disk now (0 when the file is gone)
    };

    // Defers the saves of edits: the outermost scope's end runs saveAll.
    class BatchScope
    {
    public:
        explicit BatchScope (DataStore& storeToBatch);
        ~BatchScope();

        BatchScope (const BatchScope&) = delete;
        BatchScope& operator= (const BatchScope&) = delete;

        DataStore& store;
    };

    static constexpr const char* libraryPath = "library.json";
    // Held by every process only while it checks a file's revision and replaces it.
    static constexpr const char* saveLockFileName = ".save.lock";
    // A peer holds the lock for one file's write; far longer means it hangs.
    static constexpr int saveLockTimeoutMs = 5000;
    static constexpr const char* saveFailedPrefix = "Couldn't save library data - failed file(s): ";

    DataStore() = default;
    DataStore (const DataStore&) = delete;
    DataStore& operator= (const DataStore&) = delete;

    // ---- members, read and edited directly by the UI on the message thread ----
    std::function<void()> onChanged;                         // after every edit
    std::function<void (const juce::String&)> onSaveFailed;  // the failed-save message
    std::function<void (const Conflict&)> onConflict;        // a save refused by the revision check

    juce::File folder; // the storage folder; the empty file means none
    std::vector<Synthesizer> synths; // in the order of "library.json"; unloaded ones are stubs
    std::vector<Category> categories;
    std::vector<FavoriteList> favoriteLists;
    std::map<juce::String, Parameters::SynthConfig> parameters; // by synth id
    std::set<juce::String> dirtySynthIds; // pack files that must be written
    bool libraryDirty = false;            // "library.json" must be written
    int batchDepth = 0;                   // open BatchScopes
    std::vector<RecoveryEvent> recoveryEvents; // files recovered by the last load, until shown
    juce::StringArray refusedFiles;            // relative paths a newer version wrote; until the next load
    std::set<juce::String> loadedSynthIds;     // pack read, or created in memory
    std::map<juce::String, int> knownRevisions; // by relative path; missing = 0

    // ---- saving ----
    // Writes the synth's pack file; true when written. Refuses stubs, files of a
    // newer version and, unless forced, a file whose revision on disk is not the
    // one this store knows (another instance saved, deleted or restored it).
    bool saveSynth (const juce::String& synthId, bool force);

    // Writes "library.json" from the headers, categories and favourite lists.
    bool saveLibrary();

    // Writes every dirty file, also inside an open BatchScope; reports failures
    // once through onSaveFailed. Does nothing without a usable folder.
    void saveAll();

    // Settings' save of a synth after a configuration change (the configuration
    // id is not needed: the whole pack is written). Failures reach onSaveFailed.
    void saveConfiguration (const juce::String& synthId, const juce::String& configurationId);

    // The save an edit makes at once: nothing inside a BatchScope or without a
    // usable folder; otherwise "library.json" first when asked, then the synth's
    // pack, with failures reported through onSaveFailed like saveAll's. What
    // failed stays dirty.
    void autosave (const juce::String& synthId, bool libraryFirst = false);

    // ---- lookups ----
    // A folder to save into: not the empty file, and present.
    bool hasUsableFolder() const;

    bool isLoaded (const juce::String& synthId) const { return loadedSynthIds.count (synthId) > 0; }

    // The first synth with that id, or null.
    Synthesizer* findSynth (const juce::String& synthId);
    const Synthesizer* findSynth (const juce::String& synthId) const;

    // knownRevisions' entry for a relative path; 0 when there is none.
    int knownRevision (const juce::String& relativePath) const;

    // The envelope's "revisionId" of a library file, read from its header; 0 for
    // a missing file, a directory or a file without one.
    static int revisionOnDisk (const juce::File& file);

    // "synths/<id>.json".
    static juce::String packPath (const juce::String& synthId);

    // The header-only form of a synth listed in "library.json".
    static Synthesizer stubFor (const SynthHeader& header);

    // saveFailedPrefix followed by the paths joined with ", ".
    static juce::String saveFailedMessage (const juce::StringArray& failedPaths);

private:
    enum class Check
    {
        write,     // the revision on disk is the one this store knows
        newer,     // a newer version wrote the file
        conflict,  // the revision on disk is another one
        busy       // another instance held the save lock past saveLockTimeoutMs
    };

    struct Checked
    {
        Check check = Check::write;
        Conflict conflict;
        int newRevision = 0;
        bool written = false;
    };

    using Writer = std::function<bool (int newRevision, Tavorin::SaveJournal& journal)>;

    // The revision check and, when it passes, the write, both under the folder's save lock.
    Checked checkAndReplace (const juce::File& file, const juce::String& relativePath, bool force,
                             const Writer& write) const;
    Checked checkRevision (const juce::File& file, const juce::String& relativePath, bool force) const;
    // True when the checked write was made; otherwise logs why not and reports a conflict.
    bool wasWritten (const Checked& checked, const juce::String& context, const juce::String& path,
                     const juce::String& conflictText);
    void saveAndReport (const juce::StringArray& synthIds, bool library, bool libraryFirst, const char* logContext);
};
