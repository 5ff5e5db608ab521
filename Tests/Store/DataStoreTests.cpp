#include "LibraryFiles/Durability.h"
#include "LibraryFiles/FolderLock.h"
#include "LibraryFiles/SaveJournal.h"
#include "Store/LibraryExport.h"
#include "Store/StoreFixtures.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::LogCapture;
using Tavorin::Testing::readStore;
using Tavorin::Testing::revisionOnDisk;
using Tavorin::Testing::TempFolder;

namespace
{
    constexpr const char* packOfS1 = "synths/s1.json";

    // What a store reported while saving.
    struct Reports
    {
        std::vector<DataStore::Conflict> conflicts;
        juce::StringArray failures;

        void listen (DataStore& store)
        {
            store.onConflict = [this] (const DataStore::Conflict& c) { conflicts.push_back (c); };
            store.onSaveFailed = [this] (const juce::String& message) { failures.add (message); };
        }
    };

    // A library with synth "s1" whose pack is at the given revision.
    void makeLibrary (const juce::File& folder, int packRevision)
    {
        DataStore store;
        store.folder = folder;
        addLoadedSynth (store, "s1", "First");
        store.saveAll();

        auto& synth = store.synths.front();
        ASSERT_TRUE ((SynthPackFile { folder }.save (synth, nullptr, false, packRevision, nullptr)));
    }

    void renameFirstPreset (DataStore& store, const juce::String& name)
    {
        auto& preset = store.synths.front().configurations.front().presets.front();
        preset.name = name;
        store.dirtySynthIds.insert (store.synths.front().id);
    }

    juce::String firstPresetNameOnDisk (const juce::File& folder)
    {
        DataStore store;
        readStore (store, folder);
        return store.synths.front().configurations.front().presets.front().name;
    }

    // A window on an empty storage folder, its reports kept.
    struct OneStore
    {
        TempFolder folder;
        DataStore store;
        Reports reports;

        OneStore()
        {
            store.folder = folder.get();
            reports.listen (store);
        }
    };

    // Two windows that both read revision 5 of synth "s1"; the second one's reports are kept.
    struct TwoStores
    {
        TempFolder folder;
        DataStore a, b;
        Reports reportsOfB;

        TwoStores()
        {
            makeLibrary (folder.get(), 5);
            readStore (a, folder.get());
            readStore (b, folder.get());
            reportsOfB.listen (b);
        }
    };

    bool sameConflict (const DataStore::Conflict& c, const juce::String& file, int expected, int disk)
    {
        return c.file == file && c.expectedRevision == expected && c.diskRevision == disk;
    }
}

TEST (DataStore, ANewStoreIsEmpty)
{
    DataStore store;
    EXPECT_FALSE (store.onChanged);
    EXPECT_FALSE (store.onSaveFailed);
    EXPECT_FALSE (store.onConflict);
    EXPECT_TRUE (store.folder.getFullPathName().isEmpty());
    EXPECT_TRUE (store.synths.empty() && store.categories.empty() && store.favoriteLists.empty());
    EXPECT_TRUE (store.parameters.empty() && store.dirtySynthIds.empty() && store.loadedSynthIds.empty());
    EXPECT_TRUE (store.recoveryEvents.empty() && store.refusedFiles.isEmpty() && store.knownRevisions.empty());
    EXPECT_FALSE (store.libraryDirty);
    EXPECT_EQ (store.batchDepth, 0);
    EXPECT_FALSE (store.hasUsableFolder());
}

TEST (DataStore, AStubHoldsOnlyItsHeader)
{
    const auto stub = DataStore::stubFor ({ "abc", "Prophet", "Sequential" });
    EXPECT_EQ (stub.id, "abc");
    EXPECT_EQ (stub.name, "Prophet");
    EXPECT_EQ (stub.manufacturer, "Sequential");
    EXPECT_EQ (stub.nrBase, 1);
    EXPECT_FALSE (stub.useGlobalNumbering);
    EXPECT_TRUE (stub.configurations.empty());
    EXPECT_TRUE (stub.activeConfigurationId.isEmpty());
    EXPECT_EQ (stub.fetch.deviceId, -1);
    EXPECT_TRUE (stub.fetch.keepPatchData);
    EXPECT_TRUE (stub.fetch.profileId.isEmpty());
}

TEST (DataStore, FirstSavesWriteRevisionOneAndLaterOnesCountOn)
{
    OneStore one;
    auto& [folder, store, reports] = one;
    addLoadedSynth (store, "s1", "First");

    store.saveAll();
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 1);
    EXPECT_EQ (store.knownRevision (packOfS1), 1);
    EXPECT_TRUE (store.dirtySynthIds.empty());
    EXPECT_FALSE (store.libraryDirty);

    // Consecutive saves of one instance never conflict with each other.
    for (int i = 0; i < 3; ++i)
    {
        renameFirstPreset (store, "Edit " + juce::String (i));
        store.libraryDirty = true;
        store.saveAll();
    }
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 4);
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 4);
    EXPECT_TRUE (reports.conflicts.empty());
    EXPECT_TRUE (reports.failures.isEmpty());

    // Both writes went through the envelope and the journal.
    EXPECT_EQ (Tavorin::Testing::verdictOf (folder / packOfS1), Tavorin::Integrity::verified);
    EXPECT_TRUE ((folder / ".savejournal").loadFileAsString().contains ("\"synths/s1.json\""));
}

TEST (DataStore, TheSecondOfTwoStoresSeesAConflictAndKeepsItsEdit)
{
    TwoStores stores;
    auto& [folder, a, b, reportsOfB] = stores;

    renameFirstPreset (a, "From A");
    EXPECT_TRUE (a.saveSynth ("s1", false));
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 6);

    LogCapture log;
    renameFirstPreset (b, "From B");
    b.saveAll();

    ASSERT_EQ (reportsOfB.conflicts.size(), 1u);
    EXPECT_TRUE (sameConflict (reportsOfB.conflicts[0], packOfS1, 5, 6));
    EXPECT_EQ (reportsOfB.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/s1.json"));
    EXPECT_TRUE (log.contains ("DataStore::saveSynth: revision conflict on synths/s1.json - disk=6, expected=5"));
    EXPECT_TRUE (log.contains ("DataStore::saveAll: Couldn't save library data - failed file(s): synths/s1.json"));
    EXPECT_EQ (b.dirtySynthIds.count ("s1"), 1u);
    EXPECT_EQ (b.knownRevision (packOfS1), 5);
    EXPECT_EQ (firstPresetNameOnDisk (folder.get()), "From A");

    // The conflict stays until B reads the folder again; then its next edit saves.
    EXPECT_FALSE (b.saveSynth ("s1", false));
    DataStore reloaded;
    readStore (reloaded, folder.get());
    renameFirstPreset (reloaded, "From B again");
    EXPECT_TRUE (reloaded.saveSynth ("s1", false));
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 7);
    EXPECT_EQ (firstPresetNameOnDisk (folder.get()), "From B again");
}

TEST (DataStore, ConflictMatrixOfOnePackFile)
{
    // What another instance did to the pack after this store read revision 5.
    enum class Other { nothing, saved, deleted, restoredOlder, replacedWithSameRevision };
    struct Case
    {
        const char* name;
        Other other;
        bool force;
        bool written;
        int expectedDisk;   // conflict's disk revision
        int revisionAfter;  // on disk after the save
    };
    const Case cases[] = {
        { "untouched", Other::nothing, false, true, 0, 6 },
        { "saved by another", Other::saved, false, false, 6, 6 },
        { "saved by another, forced", Other::saved, true, true, 0, 7 },
        { "deleted by another", Other::deleted, false, false, 0, 0 },
        { "deleted by another, forced", Other::deleted, true, true, 0, 6 },
        { "restored older copy", Other::restoredOlder, false, false, 3, 3 },
        { "restored older copy, forced", Other::restoredOlder, true, true, 0, 6 },
        { "same revision again", Other::replacedWithSameRevision, false, true, 0, 6 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        makeLibrary (folder.get(), 5);

        DataStore store;
        readStore (store, folder.get());
        Reports reports;
        reports.listen (store);

        auto other = store.synths.front();
        other.configurations.front().presets.front().name = "Other";
        const SynthPackFile pack { folder.get() };
        switch (c.other)
        {
            case Other::nothing: break;
            case Other::saved: ASSERT_TRUE (pack.save (other, nullptr, false, 6, nullptr)); break;
            case Other::deleted: ASSERT_TRUE (pack.fileFor ("s1").deleteFile()); break;
            case Other::restoredOlder: ASSERT_TRUE (pack.save (other, nullptr, false, 3, nullptr)); break;
            case Other::replacedWithSameRevision: ASSERT_TRUE (pack.save (other, nullptr, false, 5, nullptr)); break;
        }

        renameFirstPreset (store, "Mine");
        EXPECT_EQ (store.saveSynth ("s1", c.force), c.written);
        EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), c.revisionAfter);

        if (c.written)
        {
            EXPECT_TRUE (reports.conflicts.empty());
            EXPECT_EQ (store.knownRevision (packOfS1), c.revisionAfter);
            EXPECT_EQ (firstPresetNameOnDisk (folder.get()), "Mine");
            EXPECT_TRUE (store.dirtySynthIds.empty());
        }
        else
        {
            ASSERT_EQ (reports.conflicts.size(), 1u);
            EXPECT_TRUE (sameConflict (reports.conflicts[0], packOfS1, 5, c.expectedDisk));
            EXPECT_EQ (store.knownRevision (packOfS1), 5);
            EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u);
            // A deleted synth is not brought back.
            EXPECT_EQ (pack.fileFor ("s1").existsAsFile(), c.other != Other::deleted);
        }
    }
}

TEST (DataStore, LibraryIndexConflictsLikeAPack)
{
    TempFolder folder;
    makeLibrary (folder.get(), 1);

    DataStore a, b;
    readStore (a, folder.get());
    readStore (b, folder.get());
    Reports reportsOfB;
    reportsOfB.listen (b);

    a.categories.push_back ({ "c1", "Bass", "ffe0604f" });
    EXPECT_TRUE (a.saveLibrary());

    LogCapture log;
    b.categories.push_back ({ "c2", "Lead", "ffe8924f" });
    b.libraryDirty = true;
    b.saveAll();

    ASSERT_EQ (reportsOfB.conflicts.size(), 1u);
    EXPECT_TRUE (sameConflict (reportsOfB.conflicts[0], "library.json", 1, 2));
    EXPECT_TRUE (log.contains ("DataStore::saveLibrary: revision conflict - disk=2, expected=1"));
    EXPECT_EQ (reportsOfB.failures, juce::StringArray ("Couldn't save library data - failed file(s): library.json"));
    EXPECT_TRUE (b.libraryDirty);

    // Deleted under a store that knew it: not silently written back.
    Reports reportsOfA;
    reportsOfA.listen (a);
    ASSERT_TRUE ((folder / "library.json").deleteFile());
    EXPECT_FALSE (a.saveLibrary());
    ASSERT_EQ (reportsOfA.conflicts.size(), 1u);
    EXPECT_TRUE (sameConflict (reportsOfA.conflicts[0], "library.json", 2, 0));
    EXPECT_FALSE ((folder / "library.json").exists());
}

TEST (DataStore, SaveAllNamesOnlyTheFilesThatFailed)
{
    OneStore one;
    auto& [folder, store, reports] = one;

    addLoadedSynth (store, "b-loaded", "Loaded");
    store.synths.push_back (DataStore::stubFor ({ "a-stub", "Stub", "Acme" }));
    store.dirtySynthIds.insert ("a-stub");

    LogCapture log;
    store.saveAll();

    EXPECT_TRUE ((folder / "synths/b-loaded.json").existsAsFile());
    EXPECT_FALSE ((folder / "synths/a-stub.json").exists());
    EXPECT_TRUE ((folder / "library.json").existsAsFile());
    EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/a-stub.json"));
    EXPECT_TRUE (log.contains ("DataStore::saveSynth: refusing to write stub for a-stub - pack file would be "
                               "overwritten with empty data. Call ensureSynthLoaded(id) before mutating."));
    EXPECT_EQ (store.dirtySynthIds, std::set<juce::String> { "a-stub" });
    EXPECT_FALSE (store.libraryDirty);

    // "library.json" lists the stub too.
    LibraryData data;
    ASSERT_TRUE (LibraryFile::inFolder (folder.get()).load (data));
    ASSERT_EQ (data.synths.size(), 2u);
    EXPECT_EQ (data.synths[1].id, "a-stub");
}

TEST (DataStore, SeveralFailuresMakeOneMessageInPathOrder)
{
    OneStore one;
    auto& [folder, store, reports] = one;
    for (auto* id : { "z", "m", "a" })
    {
        store.synths.push_back (DataStore::stubFor ({ id, "Stub", "" }));
        store.dirtySynthIds.insert (id);
    }
    store.dirtySynthIds.insert ("no-such-synth");
    store.libraryDirty = true;
    ASSERT_TRUE ((folder / "library.json").createDirectory());

    store.saveAll();
    EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/a.json, "
                                                    "synths/m.json, synths/no-such-synth.json, synths/z.json, "
                                                    "library.json"));
}

TEST (DataStore, NothingIsWrittenOrReportedWithoutAUsableFolder)
{
    TempFolder folder;
    const juce::File folders[] = { juce::File(), folder / "missing" };

    for (auto& where : folders)
    {
        DataStore store;
        store.folder = where;
        Reports reports;
        reports.listen (store);
        addLoadedSynth (store, "s1", "First");

        LogCapture log;
        store.saveAll();
        store.autosave ("s1", true);
        store.saveConfiguration ("s1", "main");
        EXPECT_FALSE (store.saveSynth ("s1", true));
        EXPECT_FALSE (store.saveLibrary());

        EXPECT_TRUE (reports.failures.isEmpty());
        EXPECT_TRUE (reports.conflicts.empty());
        EXPECT_TRUE (log.lines().isEmpty());
        EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u);
        EXPECT_TRUE (store.libraryDirty);
        EXPECT_FALSE ((folder / "missing").exists());
    }
}

TEST (DataStore, NestedBatchScopesSaveOnceWhenTheOuterEnds)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    addLoadedSynth (store, "s1", "First");
    store.saveAll();
    ASSERT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);

    {
        DataStore::BatchScope outer (store);
        {
            DataStore::BatchScope inner (store);
            EXPECT_EQ (store.batchDepth, 2);
            for (int i = 0; i < 5; ++i)
            {
                renameFirstPreset (store, "Inner " + juce::String (i));
                store.autosave ("s1");
            }
        }
        EXPECT_EQ (store.batchDepth, 1);
        EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);

        for (int i = 0; i < 5; ++i)
        {
            renameFirstPreset (store, "Outer " + juce::String (i));
            store.libraryDirty = true;
            store.autosave ("s1", true);
        }
        EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);
        EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 1);
    }

    EXPECT_EQ (store.batchDepth, 0);
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 2);
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 2);
    EXPECT_EQ (firstPresetNameOnDisk (folder.get()), "Outer 4");

    // saveAll inside an open scope writes at once.
    DataStore::BatchScope open (store);
    renameFirstPreset (store, "Now");
    store.saveAll();
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 3);
}

TEST (DataStore, AFailedAutosaveIsReportedAndStaysDirty)
{
    OneStore one;
    auto& [folder, store, reports] = one;
    addLoadedSynth (store, "s1", "First");
    store.saveAll();

    auto failingRename = Tavorin::Durability::platformCalls();
    failingRename.rename = [] (const char*, const char*)
    {
        errno = EIO;
        return -1;
    };

    {
        Tavorin::Durability::ScopedSystemCalls failing (failingRename);
        renameFirstPreset (store, "Lost?");
        store.autosave ("s1");
        store.saveConfiguration ("s1", "main");
    }

    EXPECT_EQ (reports.failures, juce::StringArray ({ "Couldn't save library data - failed file(s): synths/s1.json",
                                                      "Couldn't save library data - failed file(s): synths/s1.json" }));
    EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u);
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);

    // The next save writes the edit that failed.
    store.autosave ("s1");
    EXPECT_TRUE (store.dirtySynthIds.empty());
    EXPECT_EQ (firstPresetNameOnDisk (folder.get()), "Lost?");
    EXPECT_EQ (reports.failures.size(), 2);
}

TEST (DataStore, AnAutosaveConflictIsReportedTwice)
{
    TwoStores stores;
    auto& [folder, a, b, reports] = stores;

    renameFirstPreset (a, "A");
    a.autosave ("s1");
    renameFirstPreset (b, "B");
    b.libraryDirty = true;
    b.autosave ("s1", true);

    ASSERT_EQ (reports.conflicts.size(), 1u);
    EXPECT_TRUE (sameConflict (reports.conflicts[0], packOfS1, 5, 6));
    EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/s1.json"));
}

TEST (DataStore, FilesOfANewerVersionAreLeftAlone)
{
    TempFolder folder;
    makeLibrary (folder.get(), 1);
    DataStore store;
    readStore (store, folder.get());
    Reports reports;
    reports.listen (store);

    const auto newer = juce::String ("{\r\n  \"envelopeVersion\": 2,\r\n  \"schemaVersion\": 1,\r\n  \"revisionId\": 9\r\n}");
    for (auto* path : { packOfS1, "library.json" })
        ASSERT_TRUE ((folder / path).replaceWithText (newer));

    LogCapture log;
    EXPECT_FALSE (store.saveSynth ("s1", true));
    store.libraryDirty = true;
    EXPECT_FALSE (store.saveLibrary());

    EXPECT_TRUE (log.contains ("DataStore::saveSynth: refusing: synths/s1.json is from a newer Tavorin"));
    EXPECT_TRUE (log.contains ("DataStore::saveLibrary: refusing: library.json is from a newer Tavorin"));
    EXPECT_TRUE (reports.conflicts.empty());
    for (auto* path : { packOfS1, "library.json" })
        EXPECT_EQ ((folder / path).loadFileAsString(), newer);
}

TEST (DataStore, UnsafeSynthIdsNeverNameAFile)
{
    TempFolder folder;
    const auto storage = folder / "storage";
    storage.createDirectory();

    for (auto* id : { "../escape", "a/b", "..", "~home", "" })
    {
        DataStore store;
        store.folder = storage;
        addLoadedSynth (store, id, "Hostile");
        EXPECT_FALSE (store.saveSynth (id, true)) << id;
        EXPECT_EQ (store.dirtySynthIds.count (id), 1u);
    }

    EXPECT_FALSE ((folder / "escape.json").exists());
    EXPECT_FALSE (storage.getChildFile ("a").exists());
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST (DataStore, SavesRefreshThePublishedExport)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    addLoadedSynth (store, "s1", "First");
    store.saveAll();

    const auto document = folder / "export/synths/s1.json";
    ASSERT_TRUE (document.existsAsFile());
    EXPECT_EQ ((int) Tavorin::Integrity::peekHeaderValue (document, "packRevision"), 1);
    ASSERT_TRUE ((folder / "tavorin-library.json").existsAsFile());
    EXPECT_TRUE ((folder / "tavorin-library.json").loadFileAsString().contains ("\"export\": \"export/synths/s1.json\""));

    renameFirstPreset (store, "Renamed");
    store.saveAll();
    EXPECT_EQ ((int) Tavorin::Integrity::peekHeaderValue (document, "packRevision"), 2);
    EXPECT_TRUE (document.loadFileAsString().contains ("\"name\": \"Renamed\""));
}

TEST (DataStore, TheSaveLockIsHeldOnlyWhileAFileIsReplaced)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    addLoadedSynth (store, "s1", "First");
    store.saveAll();

    // Free again after the save: another holder gets it at once.
    ASSERT_TRUE ((folder / DataStore::saveLockFileName).existsAsFile());
    Tavorin::FolderLock other (folder / DataStore::saveLockFileName);
    EXPECT_TRUE (other.isHeld());
}

TEST (DataStore, OneEditRewritesOnlyItsPackItsDocumentAndTheManifest)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    for (auto* id : { "a", "b", "c" })
        addLoadedSynth (store, id, id);
    store.saveAll();

    std::map<juce::String, std::pair<juce::uint64, juce::int64>> before;
    for (auto& file : folder.get().findChildFiles (juce::File::findFiles, true, "*.json"))
        before[file.getRelativePathFrom (folder.get())] = Tavorin::Testing::stampOf (file);
    ASSERT_EQ (before.size(), 8u); // library, three packs, three documents, manifest

    store.synths[1].configurations.front().presets.front().name = "Edited";
    store.dirtySynthIds.insert ("b");
    store.saveAll();

    juce::StringArray changed;
    for (auto& [path, stamp] : before)
        if (Tavorin::Testing::stampOf (folder.get().getChildFile (path)) != stamp)
            changed.add (path);
    EXPECT_EQ (changed, juce::StringArray ({ "export/synths/b.json", "synths/b.json", "tavorin-library.json" }));
}

TEST (DataStore, ASaveLockHeldTooLongFailsTheSaveAndKeepsItDirty)
{
    OneStore one;
    auto& [folder, store, reports] = one;
    addLoadedSynth (store, "s1", "First");

    Tavorin::FolderLock peer (folder / DataStore::saveLockFileName);
    ASSERT_TRUE (peer.isHeld());
    LogCapture log;
    store.autosave ("s1");

    EXPECT_TRUE (log.contains ("DataStore::saveSynth: synths/s1.json not saved - the storage folder's save lock stayed taken"));
    EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/s1.json"));
    EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u);
    EXPECT_TRUE (store.libraryDirty);
    EXPECT_FALSE ((folder / packOfS1).exists());
}

TEST (DataStore, ASaveThatCannotLockSaysWhyAndWritesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& lockFile)> plant;
        bool failFlock;
        juce::String reason;
    };
    const Case cases[] = {
        { "link", [] (const juce::File& lockFile)
          {
              const auto target = lockFile.getSiblingFile ("elsewhere.lock");
              target.replaceWithText ("");
              target.createSymbolicLink (lockFile, true);
          },
          false, "could not be opened (Too many levels of symbolic links, errno 40)" },
        { "folder", [] (const juce::File& lockFile) { lockFile.createDirectory(); }, false,
          "could not be opened (not a file)" },
        { "no locks", [] (const juce::File&) {}, true, "could not be taken (No locks available, errno 37)" },
    };

    for (const auto& c : cases)
    {
        OneStore one;
        auto& [folder, store, reports] = one;
        addLoadedSynth (store, "s1", "First");
        c.plant (folder / DataStore::saveLockFileName);

        std::unique_ptr<Tavorin::Durability::ScopedSystemCalls> noLocks;
        if (c.failFlock)
        {
            auto calls = Tavorin::Durability::platformCalls();
            calls.flock = [] (int, int)
            {
                errno = ENOLCK;
                return -1;
            };
            noLocks = std::make_unique<Tavorin::Durability::ScopedSystemCalls> (calls);
        }
        LogCapture log;
        store.autosave ("s1");
        noLocks.reset();

        EXPECT_TRUE (log.contains ("DataStore::saveSynth: synths/s1.json not saved - the storage folder's save lock "
                                   + c.reason))
            << c.name << "\n" << log.text();
        EXPECT_FALSE (log.contains ("stayed taken")) << c.name;
        EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/s1.json"))
            << c.name;
        EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u) << c.name;
        EXPECT_FALSE ((folder / packOfS1).exists()) << c.name;
        EXPECT_FALSE ((folder / "library.json").exists()) << c.name;
    }
}

TEST (DataStore, NothingIsSavedThroughALinkPlantedInTheFolder)
{
    OneStore one;
    auto& [folder, store, reports] = one;
    addLoadedSynth (store, "s1", "First");
    const auto elsewhere = folder / "elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder / "synths", true));

    LogCapture log;
    store.autosave ("s1");
    EXPECT_TRUE (log.contains ("DataStore::saveSynth: synths/s1.json not saved - " + (folder / "synths").getFullPathName()
                               + " is a symbolic link"))
        << log.text();
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (reports.failures, juce::StringArray ("Couldn't save library data - failed file(s): synths/s1.json"));
    EXPECT_EQ (store.dirtySynthIds.count ("s1"), 1u);
}
