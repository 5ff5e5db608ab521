#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonWriter.h"
#include "Store/BackupManager.h"
#include "Store/LibraryExport.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "Store/StoreFixtures.h"

#include <gtest/gtest.h>

using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::LogCapture;
using Tavorin::Testing::revisionOnDisk;
using Tavorin::Testing::TempFolder;
using Tavorin::Testing::verdictOf;
using LoadMode = DataStore::LoadMode;

namespace
{
    // "library.json" and packs for synths s1 .. sN, each with one bank of two presets.
    void writeLibrary (const juce::File& folder, int numSynths)
    {
        DataStore store;
        store.folder = folder;
        for (int i = 1; i <= numSynths; ++i)
            addLoadedSynth (store, "s" + juce::String (i), "Synth " + juce::String (i));
        store.categories.push_back ({ "c1", "Bass", "ffe0604f" });
        store.saveAll();
    }

    void makeBackup (const juce::File& folder)
    {
        ASSERT_NE (BackupManager (folder, 0).createBackup (BackupManager::Offline, {}), juce::File());
    }

    void damage (const juce::File& file)
    {
        // A changed byte inside the payload breaks the hash tree but keeps the header.
        auto text = file.loadFileAsString();
        const auto at = text.indexOf ("\"payload\"");
        ASSERT_GT (at, 0);
        const auto nameAt = text.indexOf (at, "Synth");
        ASSERT_GT (nameAt, 0);
        text = text.replaceSection (nameAt, 5, "Synti");
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\r\n"));
        ASSERT_EQ (verdictOf (file), Tavorin::Integrity::damaged);
    }

    const juce::String newerEnvelope ("{\r\n  \"envelopeVersion\": 2,\r\n  \"schemaVersion\": 1,\r\n  \"revisionId\": 9\r\n}");

    int count (const juce::StringArray& lines, const juce::String& part)
    {
        int n = 0;
        for (auto& line : lines)
            n += line.contains (part) ? 1 : 0;
        return n;
    }
}

TEST (DataStoreLoad, AMissingFolderIsCreatedAndLoadsEmpty)
{
    TempFolder parent;
    const auto folder = parent.get().getChildFile ("new library");
    DataStore store;
    store.synths.push_back ({});
    store.recoveryEvents.push_back ({});

    EXPECT_TRUE (store.loadFromFolder (folder, LoadMode::HeadersOnly));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (store.folder, folder);
    EXPECT_TRUE (store.synths.empty());
    EXPECT_TRUE (store.recoveryEvents.empty());
    EXPECT_FALSE (folder.getChildFile ("library.json").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (DataStoreLoad, HeadersOnlyLeavesStubsAndEnsureSynthLoadedReadsOnePackOnce)
{
    TempFolder folder;
    writeLibrary (folder.get(), 2);
    damage (folder / "synths/s2.json"); // a headers-only load must not even look at it

    DataStore store;
    LogCapture log;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_FALSE (log.text().contains ("integrity"));
    ASSERT_EQ (store.synths.size(), 2u);
    for (auto& synth : store.synths)
    {
        EXPECT_FALSE (store.isLoaded (synth.id));
        EXPECT_TRUE (synth.configurations.empty());
        EXPECT_TRUE (synth.activeConfigurationId.isEmpty());
    }
    EXPECT_EQ (store.synths[0].name, "Synth 1");
    EXPECT_EQ (store.synths[1].manufacturer, "Acme");
    EXPECT_EQ (store.knownRevision ("library.json"), 1);
    EXPECT_EQ (store.knownRevisions.count ("synths/s1.json"), 0u);
    EXPECT_TRUE ((folder / "tavorin-library.json").existsAsFile()); // the export is refreshed

    store.ensureSynthLoaded ("s1");
    EXPECT_TRUE (store.isLoaded ("s1"));
    EXPECT_FALSE (store.isLoaded ("s2"));
    EXPECT_EQ (store.synths[0].presets().size(), 2u);
    EXPECT_EQ (store.knownRevision ("synths/s1.json"), 1);

    // Loaded once: a second call reads nothing, so a vanished file changes nothing.
    ASSERT_TRUE ((folder / "synths/s1.json").deleteFile());
    store.ensureSynthLoaded ("s1");
    EXPECT_EQ (store.synths[0].presets().size(), 2u);

    store.ensureSynthLoaded ("nobody");
    store.ensureSynthLoaded ({});
    EXPECT_EQ (store.loadedSynthIds.size(), 1u);
}

TEST (DataStoreLoad, AFullLoadReadsEveryPackWithItsParameterList)
{
    TempFolder folder;
    {
        DataStore writer;
        writer.folder = folder.get();
        addLoadedSynth (writer, "s1", "One");
        addLoadedSynth (writer, "s2", "Two");
        Parameters::SynthConfig config;
        config.synthId = "s1";
        writer.parameters["s1"] = config;
        writer.saveAll();
    }

    DataStore store;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::Full));
    EXPECT_EQ (store.loadedSynthIds, (std::set<juce::String> { "s1", "s2" }));
    EXPECT_EQ (store.parameters.count ("s1"), 1u);
    EXPECT_EQ (store.parameters.count ("s2"), 0u); // no list in its pack
    EXPECT_EQ (store.knownRevision ("synths/s2.json"), 1);
    EXPECT_TRUE (store.dirtySynthIds.empty());
    EXPECT_FALSE (store.libraryDirty);
}

TEST (DataStoreLoad, NoPresetIsLostOnALoad)
{
    TempFolder folder;
    {
        DataStore writer;
        writer.folder = folder.get();
        auto& synth = addLoadedSynth (writer, "s1", "One", 1, 1);
        auto& main = synth.configurations.front();
        Preset unassigned;
        unassigned.id = "new";
        unassigned.name = "New preset";
        main.presets.push_back (unassigned); // added without a bank
        Preset orphan = unassigned;
        orphan.id = "orphan";
        orphan.bankId = "gone";
        main.presets.push_back (orphan);
        PresetConfiguration bankless;
        bankless.id = "other";
        bankless.name = "Other";
        bankless.presets.push_back (orphan);
        synth.configurations.push_back (bankless);
        writer.saveAll();
    }

    for (auto mode : { LoadMode::Full, LoadMode::HeadersOnly })
    {
        DataStore store;
        ASSERT_TRUE (store.loadFromFolder (folder.get(), mode));
        store.ensureSynthLoaded ("s1");
        auto& synth = store.synths.front();
        ASSERT_EQ (synth.presets().size(), 3u);
        EXPECT_EQ (synth.presets()[0].bankId, "bank0");
        EXPECT_EQ (synth.presets()[1].id, "new");
        EXPECT_EQ (synth.presets()[1].bankId, "");
        EXPECT_EQ (synth.presets()[2].id, "orphan");
        EXPECT_EQ (synth.presets()[2].bankId, ""); // shown without a bank instead of dropped
        EXPECT_EQ (synth.configurations[1].presets.size(), 1u);

        // And the next save keeps them on disk.
        store.dirtySynthIds.insert ("s1");
        store.saveAll();
        DataStore again;
        ASSERT_TRUE (again.loadFromFolder (folder.get(), LoadMode::Full));
        EXPECT_EQ (again.synths.front().presets().size(), 3u);
    }
}

TEST (DataStoreLoad, ALegacyIndexLoadsEveryPackAndIsPromotedOnce)
{
    TempFolder folder;
    writeLibrary (folder.get(), 2);
    // The earlier plain layout: no envelope and synths listed by id only.
    ASSERT_TRUE ((folder / "library.json").replaceWithText ("{\"synthIds\": [\"s1\", \"s2\"], \"categories\": []}"));
    ASSERT_EQ (verdictOf (folder / "library.json"), Tavorin::Integrity::plainJson);

    DataStore store;
    LogCapture log;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_EQ (store.loadedSynthIds.size(), 2u);
    EXPECT_EQ (count (log.lines(), "DataStore: promoted legacy library.json - re-saving with synth headers (2 entries)"), 1);
    EXPECT_EQ (verdictOf (folder / "library.json"), Tavorin::Integrity::verified);
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 1);
    EXPECT_FALSE (store.libraryDirty);

    DataStore second;
    LogCapture secondLog;
    ASSERT_TRUE (second.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_TRUE (second.loadedSynthIds.empty());
    EXPECT_EQ (second.synths[1].name, "Synth 2");
    EXPECT_FALSE (secondLog.text().contains ("promoted"));
}

TEST (DataStoreLoad, PlainFilesOfAnEarlierVersionAreReadAndWrittenBackAsEnvelopes)
{
    TempFolder folder;
    writeLibrary (folder.get(), 1);
    for (auto path : { "library.json", "synths/s1.json" })
    {
        juce::var payload;
        int schema = 0;
        ASSERT_EQ (Tavorin::Integrity::unwrap ((folder / path).loadFileAsString(), 1, payload, schema, nullptr), 0);
        ASSERT_TRUE ((folder / path).replaceWithText (Tavorin::JsonWriter::toString (payload, false)));
        ASSERT_EQ (verdictOf (folder / path), Tavorin::Integrity::plainJson);
    }

    DataStore store;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::Full));
    EXPECT_EQ (store.knownRevision ("library.json"), 0);
    EXPECT_EQ (store.knownRevision ("synths/s1.json"), 0);
    EXPECT_EQ (store.synths.front().presets().size(), 2u);

    store.updateSynthesizer ("s1", "Renamed", "Acme");
    for (auto path : { "library.json", "synths/s1.json" })
    {
        EXPECT_EQ (verdictOf (folder / path), Tavorin::Integrity::verified) << path;
        EXPECT_EQ (revisionOnDisk (folder.get(), path), 1) << path;
    }
}

TEST (DataStoreLoad, MissingOrDamagedPacksAreRecoveredFromTheNewestHealthyBackup)
{
    struct Case
    {
        const char* what;
        bool remove;      // else damaged
        bool withBackup;
    };
    const Case cases[] = { { "missing", true, true }, { "damaged", false, true }, { "missing", true, false },
                           { "damaged", false, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + (c.withBackup ? " with backup" : " without backup"));
        TempFolder folder;
        writeLibrary (folder.get(), 2);
        if (c.withBackup)
            makeBackup (folder.get());
        const auto pack = folder / "synths/s2.json";
        if (c.remove)
            ASSERT_TRUE (pack.deleteFile());
        else
            damage (pack);

        for (auto mode : { LoadMode::Full, LoadMode::HeadersOnly })
        {
            DataStore store;
            LogCapture log;
            const bool loaded = store.loadFromFolder (folder.get(), mode);
            if (mode == LoadMode::HeadersOnly)
            {
                EXPECT_TRUE (loaded);
                store.ensureSynthLoaded ("s2");
            }

            const auto lines = log.lines();
            EXPECT_EQ (count (lines, "DataStore: synths/s2.json failed integrity check - attempting auto-recovery from backups"), 1);
            if (c.withBackup)
            {
                EXPECT_TRUE (loaded);
                EXPECT_TRUE (store.isLoaded ("s2"));
                ASSERT_EQ (store.recoveryEvents.size(), 1u);
                EXPECT_EQ (store.recoveryEvents[0].file, "synths/s2.json");
                EXPECT_TRUE (store.recoveryEvents[0].backupName.isNotEmpty());
                EXPECT_EQ (store.recoveryEvents[0].quarantinePath.isEmpty(), c.remove);
                EXPECT_EQ (store.knownRevision ("synths/s2.json"), 1);
                break; // the live file is healthy again
            }

            EXPECT_FALSE (store.isLoaded ("s2"));
            EXPECT_TRUE (store.recoveryEvents.empty());
            EXPECT_EQ (count (lines, "DataStore: auto-recovery for synths/s2.json failed - No backup contained a valid copy of synths/s2.json"), 1);
            if (mode == LoadMode::Full)
            {
                EXPECT_FALSE (loaded);
                EXPECT_TRUE (store.isLoaded ("s1"));
                EXPECT_EQ (count (lines, "DataStore: skipping synth s2 - couldn't load its packed file"), 1);
                EXPECT_TRUE ((folder / "tavorin-library.json").existsAsFile());
            }
            else
            {
                EXPECT_EQ (count (lines, "DataStore: ensureSynthLoaded - couldn't load synth s2"), 1);
            }
        }
    }
}

TEST (DataStoreLoad, ADamagedIndexIsRecoveredAndItsRevisionKnown)
{
    TempFolder folder;
    writeLibrary (folder.get(), 1);
    makeBackup (folder.get());
    const auto damagedText = [&] { damage (folder / "library.json"); return (folder / "library.json").loadFileAsString(); }();

    DataStore store;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    ASSERT_EQ (store.synths.size(), 1u);
    ASSERT_EQ (store.recoveryEvents.size(), 1u);
    const auto& event = store.recoveryEvents[0];
    EXPECT_EQ (event.file, "library.json");
    EXPECT_EQ (juce::File (event.quarantinePath).loadFileAsString(), damagedText);
    EXPECT_TRUE (juce::File (event.quarantinePath).getParentDirectory().getFileName().startsWith (".quarantine-"));
    EXPECT_EQ (store.knownRevision ("library.json"), revisionOnDisk (folder.get(), "library.json"));
    EXPECT_EQ (event.backupTime.length(), juce::String ("2026-12-26T03:15:00.000Z").length() + (event.backupTime.endsWith ("Z") ? 0 : 5));

    // A new load forgets the recoveries of the last one.
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_TRUE (store.recoveryEvents.empty());
}

TEST (DataStoreLoad, AnUnrecoverableIndexIsCopiedAsideBeforeTheFirstSaveReplacesIt)
{
    struct Case { const char* text; };
    const Case cases[] = { { nullptr }, { "this is not JSON" } }; // damaged envelope, then no JSON at all

    for (auto& c : cases)
    {
        TempFolder folder;
        writeLibrary (folder.get(), 1);
        const auto index = folder / "library.json";
        if (c.text == nullptr)
            damage (index);
        else
            ASSERT_TRUE (index.replaceWithText (c.text));
        const auto damagedText = index.loadFileAsString();

        DataStore store;
        LogCapture log;
        EXPECT_FALSE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
        EXPECT_TRUE (store.synths.empty());
        EXPECT_EQ (store.folder, folder.get());
        EXPECT_TRUE (log.text().contains ("DataStore: library.json failed integrity check - attempting auto-recovery from backups"));
        EXPECT_TRUE (log.text().contains ("DataStore: auto-recovery for library.json failed - No backup contained a valid copy of library.json"));

        auto quarantined = folder.get().findChildFiles (juce::File::findFiles, true, "library.json");
        quarantined.removeIf ([&] (const juce::File& f) { return f == index; });
        ASSERT_EQ (quarantined.size(), 1);
        EXPECT_TRUE (quarantined[0].getParentDirectory().getFileName().startsWith (".quarantine-"));

        // With its copy kept, the damaged index is replaced by the next save, even
        // when its header still shows a revision (the window is not stuck with
        // conflicts it cannot resolve).
        int conflicts = 0;
        store.onConflict = [&] (const DataStore::Conflict&) { ++conflicts; };
        store.addSynthesizer ("Fresh", "Acme");
        store.saveAll();
        EXPECT_EQ (conflicts, 0);
        EXPECT_EQ (verdictOf (index), Tavorin::Integrity::verified);
        EXPECT_EQ (quarantined[0].loadFileAsString(), damagedText);
    }
}

TEST (DataStoreLoad, FilesOfANewerVersionAreRefusedAndNeverChangedByLaterSaves)
{
    TempFolder folder;
    writeLibrary (folder.get(), 2);
    ASSERT_TRUE ((folder / "synths/s2.json").replaceWithText (newerEnvelope));

    {
        DataStore store;
        LogCapture log;
        EXPECT_FALSE (store.loadFromFolder (folder.get(), LoadMode::Full));
        EXPECT_EQ (store.refusedFiles, juce::StringArray ("synths/s2.json"));
        EXPECT_TRUE (log.text().contains ("DataStore: synths/s2.json was written by a newer Tavorin; not loading it and not changing it"));
        EXPECT_FALSE (log.text().contains ("auto-recovery"));
        EXPECT_FALSE (store.isLoaded ("s2"));

        store.updateSynthesizer ("s2", "Renamed", "Acme");
        store.setParameters ("s2", {});
        store.saveAll();
        EXPECT_EQ ((folder / "synths/s2.json").loadFileAsString(), newerEnvelope);
    }

    ASSERT_TRUE ((folder / "library.json").replaceWithText (newerEnvelope));
    DataStore store;
    LogCapture log;
    EXPECT_FALSE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_TRUE (store.synths.empty());
    EXPECT_EQ (store.refusedFiles, juce::StringArray ("library.json"));
    EXPECT_TRUE (log.text().contains ("DataStore: library.json was written by a newer Tavorin; not loading it and not changing it"));
    store.addSynthesizer ("Fresh", "Acme");
    store.saveAll();
    EXPECT_EQ ((folder / "library.json").loadFileAsString(), newerEnvelope);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findDirectories, false, ".quarantine-*").size(), 0);
}

TEST (DataStoreLoad, ThePackIdWinsInAFullLoadAndTheRequestedIdInEnsureSynthLoaded)
{
    TempFolder folder;
    writeLibrary (folder.get(), 1);
    auto text = (folder / "synths/s1.json").loadFileAsString();
    // The pack of s1 stored under another name, as a copied file would be.
    ASSERT_TRUE ((folder / "synths/copy.json").replaceWithText (text, false, false, "\r\n"));
    ASSERT_TRUE ((folder / "library.json").replaceWithText ("{\"synths\": [{\"id\": \"copy\", \"name\": \"Copy\"}]}"));

    DataStore full;
    ASSERT_TRUE (full.loadFromFolder (folder.get(), LoadMode::Full));
    ASSERT_EQ (full.synths.size(), 1u);
    EXPECT_TRUE (full.isLoaded (full.synths[0].id));

    DataStore lazy;
    ASSERT_TRUE (lazy.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    lazy.ensureSynthLoaded ("copy");
    EXPECT_EQ (lazy.synths[0].id, "copy");
    EXPECT_TRUE (lazy.isLoaded ("copy"));
}

TEST (DataStoreLoad, DotColoursAssignedOnLoadAreSavedAtOnce)
{
    TempFolder folder;
    writeLibrary (folder.get(), 1);
    {
        DataStore writer;
        ASSERT_TRUE (writer.loadFromFolder (folder.get(), LoadMode::Full));
        writer.categories.push_back ({ "c2", "Pad", "" });
        writer.libraryDirty = true;
        writer.saveAll();
    }
    const auto before = revisionOnDisk (folder.get(), "library.json");

    DataStore store;
    LogCapture log;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_TRUE (log.text().contains ("DataStore: stored dot colours for categories/lists without one"));
    EXPECT_TRUE (store.categories[1].colour.isNotEmpty());
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), before + 1);
    EXPECT_FALSE (store.libraryDirty);

    // Inside a batch the load only marks; the scope's end writes.
    {
        DataStore writer;
        ASSERT_TRUE (writer.loadFromFolder (folder.get(), LoadMode::Full));
        writer.categories[1].colour = {};
        writer.libraryDirty = true;
        writer.saveAll();
    }
    const auto uncoloured = revisionOnDisk (folder.get(), "library.json");
    DataStore batched;
    {
        DataStore::BatchScope scope (batched);
        ASSERT_TRUE (batched.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
        EXPECT_TRUE (batched.libraryDirty);
        EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), uncoloured);
    }
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), uncoloured + 1);
}

TEST (DataStoreLoad, LoadingAgainDropsUnsavedEdits)
{
    TempFolder folder;
    writeLibrary (folder.get(), 1);
    DataStore store;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::Full));
    store.synths.front().name = "Unsaved";
    store.dirtySynthIds.insert ("s1");
    store.libraryDirty = true;
    store.recoveryEvents.push_back ({ "library.json", "b", "t", "" });
    store.parameters["other"] = {};

    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::HeadersOnly));
    EXPECT_EQ (store.synths.front().name, "Synth 1");
    EXPECT_TRUE (store.dirtySynthIds.empty());
    EXPECT_FALSE (store.libraryDirty);
    EXPECT_TRUE (store.recoveryEvents.empty());
    EXPECT_TRUE (store.parameters.empty());
    EXPECT_TRUE (store.loadedSynthIds.empty());
}

TEST (DataStoreLoad, ARestoreCutShortByACrashIsRolledBackBeforeTheLibraryIsRead)
{
    TempFolder folder;
    writeLibrary (folder.get(), 2);

    // What a restore leaves when the process dies after the wipe: the snapshot
    // of the old library, and a live folder holding part of another one.
    const auto snapshot = folder / "backups/.restore-safety";
    ASSERT_TRUE (snapshot.createDirectory());
    ASSERT_TRUE (BackupManager::copyDataTree (folder.get(), snapshot));
    ASSERT_TRUE (snapshot.getChildFile (".restore-state.json").replaceWithText (R"({"stage": "replace", "backup": "x"})"));
    ASSERT_TRUE (BackupManager::wipeStorageContents (folder.get()));
    writeLibrary (folder.get(), 1);

    DataStore store;
    LogCapture log;
    ASSERT_TRUE (store.loadFromFolder (folder.get(), LoadMode::Full));
    EXPECT_EQ (store.synths.size(), 2u);
    EXPECT_FALSE (snapshot.exists());
    EXPECT_TRUE (log.text().contains ("rolling back the interrupted restore of backup 'x'"));
}
