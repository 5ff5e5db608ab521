#include "Store/DataStore.h"

#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SaveJournal.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Plugin/Log.h"
#include "Store/FolderLock.h"
#include "Store/LibraryExport.h"

#include <algorithm>

namespace
{
    void log (const juce::String& line) { Tavorin::Log::write (line); }
}

//==============================================================================
DataStore::BatchScope::BatchScope (DataStore& storeToBatch) : store (storeToBatch)
{
    ++store.batchDepth;
}

DataStore::BatchScope::~BatchScope()
{
    if (--store.batchDepth == 0)
        store.saveAll();
}

//==============================================================================
bool DataStore::hasUsableFolder() const
{
    return folder.getFullPathName().isNotEmpty() && folder.exists();
}

Synthesizer* DataStore::findSynth (const juce::String& synthId)
{
    auto found = std::find_if (synths.begin(), synths.end(), [&] (const Synthesizer& s) { return s.id == synthId; });
    return found != synths.end() ? &*found : nullptr;
}

const Synthesizer* DataStore::findSynth (const juce::String& synthId) const
{
    return const_cast<DataStore*> (this)->findSynth (synthId);
}

int DataStore::knownRevision (const juce::String& relativePath) const
{
    auto found = knownRevisions.find (relativePath);
    return found != knownRevisions.end() ? found->second : 0;
}

juce::String DataStore::packPath (const juce::String& synthId)
{
    return SynthPackFile::relativePathFor (synthId);
}

Synthesizer DataStore::stubFor (const SynthHeader& header)
{
    Synthesizer stub;
    stub.id = header.id;
    stub.name = header.name;
    stub.manufacturer = header.manufacturer;
    stub.configurations.clear();
    stub.activeConfigurationId = {};
    return stub;
}

int DataStore::revisionOnDisk (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0;
    const auto value = Tavorin::Integrity::peekHeaderValue (file, "revisionId");
    return value.isVoid() ? 0 : (int) value;
}

juce::String DataStore::saveFailedMessage (const juce::StringArray& failedPaths)
{
    return saveFailedPrefix + failedPaths.joinIntoString (", ");
}

//==============================================================================
DataStore::Checked DataStore::checkRevision (const juce::File& file, const juce::String& relativePath, bool force) const
{
    if (Tavorin::Integrity::isFromNewerTavorin (file))
        return { Check::newer, {}, 0, false };

    // The revision is a header value: a look at the file's start, not a parse of the whole pack.
    const auto disk = revisionOnDisk (file);
    const auto known = knownRevision (relativePath);

    // Counting past both keeps a forced write above any revision a peer may hold.
    if (force)
        return { Check::write, {}, std::max (known, disk) + 1, false };

    // A file this store never saw may be created; one it saw must still be there
    // with the very revision it saw: a higher one was saved by another instance,
    // a lower one was restored from a backup, and a missing one was deleted.
    const bool unchanged = file.existsAsFile() ? disk == known : known == 0;
    if (! unchanged)
        return { Check::conflict, { relativePath, known, disk }, 0, false };

    return { Check::write, {}, known + 1, false };
}

DataStore::Checked DataStore::checkAndReplace (const juce::File& file, const juce::String& relativePath, bool force,
                                               const Writer& write) const
{
    // Another instance must not replace the file between this check and the rename.
    const Tavorin::FolderLock lock (folder.getChildFile (saveLockFileName), saveLockTimeoutMs);
    if (lock.couldOpen() && ! lock.isHeld())
        return { Check::busy, {}, 0, false };

    auto checked = checkRevision (file, relativePath, force);
    if (checked.check == Check::write)
    {
        Tavorin::SaveJournal journal (folder);
        checked.written = write (checked.newRevision, journal);
    }
    return checked;
}

bool DataStore::wasWritten (const Checked& checked, const juce::String& context, const juce::String& path,
                            const juce::String& conflictText)
{
    switch (checked.check)
    {
        case Check::write: return checked.written; // a failed write logged its own reason
        case Check::newer: log (context + ": refusing: " + path + " is from a newer Tavorin"); return false;
        case Check::busy: log (context + ": " + path + " not saved - the storage folder's save lock stayed taken"); return false;
        case Check::conflict:
            if (onConflict)
                onConflict (checked.conflict);
            log (context + ": " + conflictText + " - disk=" + juce::String (checked.conflict.diskRevision)
                 + ", expected=" + juce::String (checked.conflict.expectedRevision));
            return false;
    }
    return false;
}

bool DataStore::saveSynth (const juce::String& synthId, bool force)
{
    if (! hasUsableFolder())
        return false;

    const auto* synth = findSynth (synthId);
    if (synth == nullptr)
        return false;

    if (! isLoaded (synthId))
    {
        log ("DataStore::saveSynth: refusing to write stub for " + synthId
             + " - pack file would be overwritten with empty data. Call ensureSynthLoaded(id) before mutating.");
        return false;
    }

    const SynthPackFile pack { folder };
    const auto file = pack.fileFor (synthId); // the empty file, logged, for an unsafe id
    if (file.getFullPathName().isEmpty())
        return false;

    const auto path = packPath (synthId);
    const auto entry = parameters.find (synthId);
    const auto* config = entry != parameters.end() ? &entry->second : nullptr;

    const auto checked = checkAndReplace (file, path, force, [&] (int revision, Tavorin::SaveJournal& journal)
                                          { return pack.save (*synth, config, force, revision, &journal); });

    if (! wasWritten (checked, "DataStore::saveSynth", path, "revision conflict on " + path))
        return false;

    knownRevisions[path] = checked.newRevision;
    dirtySynthIds.erase (synthId);
    LibraryExport::afterSynthSaved (*this, synthId);
    return true;
}

bool DataStore::saveLibrary()
{
    if (! hasUsableFolder())
        return false;

    LibraryData data;
    for (auto& synth : synths)
        data.synths.push_back ({ synth.id, synth.name, synth.manufacturer });
    data.categories = categories;
    data.favorites = favoriteLists;

    const auto index = LibraryFile::inFolder (folder);
    const auto checked = checkAndReplace (index.file, libraryPath, false, [&] (int revision, Tavorin::SaveJournal& journal)
                                          { return index.save (data, revision, &journal); });

    if (! wasWritten (checked, "DataStore::saveLibrary", libraryPath, "revision conflict"))
        return false;

    knownRevisions[libraryPath] = checked.newRevision;
    libraryDirty = false;
    LibraryExport::refreshAll (*this);
    return true;
}

void DataStore::saveAndReport (const juce::StringArray& synthIds, bool library, bool libraryFirst,
                               const char* logContext)
{
    if (! hasUsableFolder())
        return;

    juce::StringArray failed;
    auto saveIndex = [&]
    {
        if (! saveLibrary())
            failed.add (libraryPath);
    };

    if (library && libraryFirst)
        saveIndex();

    for (auto& synthId : synthIds)
        if (! saveSynth (synthId, false))
            failed.add (packPath (synthId));

    if (library && ! libraryFirst)
        saveIndex();

    if (failed.isEmpty())
        return;

    const auto message = saveFailedMessage (failed);
    log (juce::String (logContext) + ": " + message);
    if (onSaveFailed)
        onSaveFailed (message);
}

void DataStore::saveAll()
{
    juce::StringArray ids;
    for (auto& synthId : dirtySynthIds)
        ids.add (synthId);

    saveAndReport (ids, libraryDirty, false, "DataStore::saveAll");
}

void DataStore::saveConfiguration (const juce::String& synthId, const juce::String&)
{
    saveAndReport ({ synthId }, false, false, "DataStore::saveConfiguration");
}

void DataStore::autosave (const juce::String& synthId, bool libraryFirst)
{
    if (batchDepth > 0)
        return;

    saveAndReport ({ synthId }, libraryFirst, true, "DataStore::autosave");
}
