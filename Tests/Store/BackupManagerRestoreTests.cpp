// Bringing data back from backups: one damaged file with its quarantine copy,
// a whole backup with its pre-restore backup, safety snapshot and roll-back, and
// the settling of a restore that did not end.
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/FolderLock.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SaveJournal.h"
#include "Store/BackupFixtures.h"
#include "Store/BackupManager.h"
#include "Store/DataStore.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>

using Tavorin::Testing::TempFolder;
using Tavorin::Testing::TreeFiles;

namespace
{
juce::File operator/ (const juce::File& folder, const juce::String& relativePath)
{
    return folder.getChildFile (relativePath);
}

juce::File backupsOf (const juce::File& root)
{
    return root / "backups";
}

juce::File snapshotOf (const juce::File& root)
{
    return root / "backups/.restore-safety";
}

juce::File makeBackup (const juce::File& root)
{
    auto made = BackupManager (root, 0).createBackup (BackupManager::Offline, {});
    juce::Thread::sleep (3); // distinct birth times
    return made;
}

std::vector<Tavorin::SaveJournal::Mismatch> journalMismatches (const juce::File& root)
{
    return Tavorin::SaveJournal (root).checkRecent();
}

// The newest journal record's root for a path.
juce::String lastJournalRoot (const juce::File& root, const juce::String& path)
{
    juce::StringArray lines;
    lines.addLines ((root / ".savejournal").loadFileAsString());
    juce::String found;
    for (auto& line : lines)
    {
        auto parsed = juce::JSON::parse (line);
        if (parsed["path"].toString() == path)
            found = parsed["root"].toString();
    }
    return found;
}

// Renames into the storage folder itself (not into "backups") fail: the
// `first`-th of them (counting from 1) and, when failAllAfter, every later one.
Tavorin::Durability::SystemCalls failingRenamesInto (const juce::File& root, int first, bool failAllAfter)
{
    auto calls = Tavorin::Durability::platformCalls();
    const auto backupsPath = (root / "backups").getFullPathName() + "/";
    const auto rootPath = root.getFullPathName() + "/";
    auto count = std::make_shared<int> (0);
    calls.rename = [=] (const char* from, const char* to)
    {
        const juce::String target (to);
        if (target.startsWith (rootPath) && ! target.startsWith (backupsPath))
        {
            const int number = ++*count;
            if (number == first || (failAllAfter && number > first))
            {
                errno = EIO;
                return -1;
            }
        }
        return ::rename (from, to);
    };
    return calls;
}

// What a restore cut short leaves: the snapshot with the data of `snapshotSource` and its stage.
juce::File leaveInterruptedRestore (const juce::File& root, const juce::File& snapshotSource, const char* stateText)
{
    const auto snapshot = snapshotOf (root);
    snapshot.createDirectory();
    BackupManager::copyDataTree (snapshotSource, snapshot);
    if (stateText != nullptr)
        (snapshot / ".restore-state.json").replaceWithText (stateText);
    return snapshot;
}

struct Library
{
    TempFolder temp;
    juce::File root = temp / "Library";
    juce::File saved;    // a backup of generation "b"
    TreeFiles before;    // the live data of generation "a"
    TreeFiles backupData;

    // Live library "a" with a backup of library "b" (2 synths more).
    Library()
    {
        Tavorin::Testing::writeLibrary (root, "b", 4);
        saved = makeBackup (root);
        backupData = Tavorin::Testing::dataTreeFiles (saved);
        BackupManager::wipeStorageContents (root);
        Tavorin::Testing::writeLibrary (root, "a", 2);
        before = Tavorin::Testing::dataTreeFiles (root);
    }
};
}

TEST (BackupManagerRecovery, TakesTheNewestHealthyCopyAndQuarantinesTheDamagedFile)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto older = makeBackup (root);
    const auto newer = makeBackup (root);
    Tavorin::Testing::damage (newer / "library.json"); // wrong merkle root in the newest backup

    const auto live = root / "library.json";
    Tavorin::Testing::damage (live);
    const auto damagedBytes = Tavorin::Testing::bytesOf (live);

    Tavorin::Testing::LogCapture log;
    const auto result = BackupManager (root, 900).recoverFile ("library.json");
    EXPECT_TRUE (result.recovered);
    EXPECT_EQ (result.backupName, older.getFileName());
    EXPECT_EQ (result.message, "Recovered library.json from backup " + older.getFileName());
    EXPECT_TRUE (log.contains ("BackupManager::recoverFile: Recovered library.json from backup " + older.getFileName()));
    EXPECT_GT (result.backupTime, 0);

    EXPECT_EQ (Tavorin::Testing::bytesOf (live), Tavorin::Testing::bytesOf (older / "library.json"));
    const juce::File quarantined (result.quarantinePath);
    EXPECT_EQ (quarantined.getFileName(), "library.json");
    EXPECT_TRUE (quarantined.getParentDirectory().getFileName().startsWith (".quarantine-"));
    EXPECT_EQ (quarantined.getParentDirectory().getParentDirectory(), root);
    EXPECT_EQ (Tavorin::Testing::bytesOf (quarantined), damagedBytes);
}

TEST (BackupManagerRecovery, AQuarantineCopyKeepsAnEarlierOneAndLeavesNoTemporaryFile)
{
    TempFolder temp;
    const auto root = temp.get();
    const auto live = root / "library.json";
    live.replaceWithText ("{ damaged");
    const juce::Time moment (2026, 2, 1, 14, 5, 9, 0, true);

    const auto first = BackupManager::copyIntoQuarantine (root, live, moment);
    live.replaceWithText ("{ damaged again");
    const auto second = BackupManager::copyIntoQuarantine (root, live, moment);

    ASSERT_TRUE (first.ok && second.ok);
    EXPECT_EQ (first.folder, root / ".quarantine-2026-03-01-140509");
    EXPECT_EQ (second.folder, first.folder);
    EXPECT_EQ (first.copy, first.folder / "library.json");
    EXPECT_NE (second.copy, first.copy);
    EXPECT_EQ (first.copy.loadFileAsString(), "{ damaged");
    EXPECT_EQ (Tavorin::Testing::bytesOf (second.copy), Tavorin::Testing::bytesOf (live));
    EXPECT_EQ (first.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    const auto missing = BackupManager::copyIntoQuarantine (root, root / "synths/none.json", moment);
    EXPECT_FALSE (missing.ok);
}

TEST (BackupManagerRecovery, QuarantineCopiesOfOneSecondShareAFolder)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 2);
    makeBackup (root);
    Tavorin::Testing::damage (root / "synths/asynth0.json");
    Tavorin::Testing::damage (root / "synths/asynth1.json");
    const auto damaged1 = Tavorin::Testing::bytesOf (root / "synths/asynth1.json");

    BackupManager manager (root, 900);
    const juce::Time moment (2026, 2, 1, 14, 5, 9, 0, true);
    manager.clock = [moment] { return moment; };
    const auto first = manager.recoverFile ("synths/asynth0.json");
    const auto second = manager.recoverFile ("synths/asynth1.json");
    ASSERT_TRUE (first.recovered && second.recovered);
    EXPECT_EQ (juce::File (first.quarantinePath).getParentDirectory(), root / ".quarantine-2026-03-01-140509");
    EXPECT_EQ (juce::File (second.quarantinePath), root / ".quarantine-2026-03-01-140509/asynth1.json");
    EXPECT_EQ (Tavorin::Testing::bytesOf (juce::File (second.quarantinePath)), damaged1);
}

TEST (BackupManagerRecovery, CopiesOfANewerSchemaAreNotTaken)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto backup = makeBackup (root);
    const auto packInBackup = backup / "synths/asynth0.json";
    packInBackup.replaceWithText (packInBackup.loadFileAsString().replaceFirstOccurrenceOf ("\"schemaVersion\": 1",
                                                                                            "\"schemaVersion\": 2"));
    const auto live = root / "synths/asynth0.json";
    Tavorin::Testing::damage (live);
    const auto damagedBytes = Tavorin::Testing::bytesOf (live);

    const auto result = BackupManager (root, 900).recoverFile ("synths/asynth0.json");
    EXPECT_FALSE (result.recovered);
    EXPECT_EQ (result.message, "No backup contained a valid copy of synths/asynth0.json");
    EXPECT_TRUE (result.quarantinePath.isEmpty());
    EXPECT_EQ (Tavorin::Testing::bytesOf (live), damagedBytes);
    EXPECT_FALSE (root.getChildFile (".quarantine-" + BackupManager::currentTimestamp()).exists());
}

TEST (BackupManagerRecovery, AMissingFileIsCreatedWithoutQuarantine)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto backup = makeBackup (root);
    (root / "synths").deleteRecursively();

    const auto result = BackupManager (root, 900).recoverFile ("synths/asynth0.json");
    EXPECT_TRUE (result.recovered);
    EXPECT_TRUE (result.quarantinePath.isEmpty());
    EXPECT_EQ (Tavorin::Testing::bytesOf (root / "synths/asynth0.json"),
               Tavorin::Testing::bytesOf (backup / "synths/asynth0.json"));
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findDirectories, ".quarantine-*"), 0);
}

TEST (BackupManagerRecovery, LeavesNewerAndUnusablePathsAlone)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    makeBackup (root);
    const auto live = root / "library.json";
    live.replaceWithText (live.loadFileAsString().replaceFirstOccurrenceOf ("\"envelopeVersion\": 1",
                                                                            "\"envelopeVersion\": 9"));
    const auto newerBytes = Tavorin::Testing::bytesOf (live);

    struct Case
    {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        { "library.json", "library.json was written by a newer Tavorin; left as it is" },
        { "", "Empty relative path" },
        { "../outside.json", "../outside.json is not a path inside the storage folder" },
        { "/etc/passwd", "/etc/passwd is not a path inside the storage folder" },
    };
    for (const auto& c : cases)
    {
        const auto result = BackupManager (root, 900).recoverFile (c.path);
        EXPECT_FALSE (result.recovered) << c.path;
        EXPECT_EQ (result.message, c.message);
    }
    EXPECT_EQ (Tavorin::Testing::bytesOf (live), newerBytes);
    EXPECT_FALSE (temp.get().getParentDirectory().getChildFile ("outside.json").exists());
}

TEST (BackupManagerRecovery, FailedCopyKeepsTheDamagedFile)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto backup = makeBackup (root);
    const auto live = root / "library.json";
    Tavorin::Testing::damage (live);
    const auto damagedBytes = Tavorin::Testing::bytesOf (live);

    int count = 0;
    Tavorin::Testing::LogCapture log;
    BackupManager::RecoveryResult result;
    {
        // The quarantine copy goes into the storage folder too; only the copy over the live file fails.
        auto calls = Tavorin::Durability::platformCalls();
        const auto target = live.getFullPathName();
        calls.rename = [&count, target] (const char* from, const char* to)
        {
            if (juce::String (to) == target)
            {
                ++count;
                errno = EIO;
                return -1;
            }
            return ::rename (from, to);
        };
        Tavorin::Durability::ScopedSystemCalls faults (calls);
        result = BackupManager (root, 900).recoverFile ("library.json");
    }
    EXPECT_EQ (count, 1);
    EXPECT_FALSE (result.recovered);
    EXPECT_EQ (result.message, "Found valid backup but couldn't copy it to live path");
    EXPECT_TRUE (log.contains ("BackupManager::recoverFile: copy failed for library.json from " + backup.getFullPathName()));
    EXPECT_EQ (Tavorin::Testing::bytesOf (live), damagedBytes); // the copy never truncated the target
    EXPECT_EQ (Tavorin::Testing::bytesOf (juce::File (result.quarantinePath)), damagedBytes);
}

TEST (BackupManagerRecovery, RecoveredFileIsRecordedInTheJournal)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    makeBackup (root);
    Tavorin::Testing::writeLibrary (root, "a", 1, 9); // saved again: the journal's last record is the new root
    Tavorin::Testing::damage (root / "synths/asynth0.json");

    ASSERT_TRUE (BackupManager (root, 900).recoverFile ("synths/asynth0.json").recovered);
    EXPECT_EQ (lastJournalRoot (root, "synths/asynth0.json"),
               Tavorin::SaveJournal::rootOnDisk (root / "synths/asynth0.json"));
    EXPECT_TRUE (journalMismatches (root).empty());
}

TEST (BackupManagerRestore, ReplacesTheDataTreeAndBacksUpFirst)
{
    Library library;
    const auto infosBefore = BackupManager (library.root, 0).listBackups (BackupManager::Quick);

    Tavorin::Testing::LogCapture log;
    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Restored);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.backupData);
    EXPECT_FALSE (snapshotOf (library.root).exists());

    const auto infos = BackupManager (library.root, 0).listBackups (BackupManager::Full);
    ASSERT_EQ (infos.size(), infosBefore.size() + 1);
    EXPECT_EQ (infos.front().kind, BackupManager::BeforeRestore);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (infos.front().folder), library.before);

    // The journal knows the restored files.
    EXPECT_EQ (lastJournalRoot (library.root, "library.json"),
               Tavorin::SaveJournal::rootOnDisk (library.root / "library.json"));
    EXPECT_EQ (lastJournalRoot (library.root, "synths/bsynth3.json"),
               Tavorin::SaveJournal::rootOnDisk (library.root / "synths/bsynth3.json"));
    EXPECT_TRUE (journalMismatches (library.root).empty());
}

TEST (BackupManagerRestore, RefusesMissingIncompleteAndEmptyBackups)
{
    Library library;
    const auto backups = backupsOf (library.root);
    auto incomplete = backups / "2001-01-01-000000";
    ASSERT_TRUE (BackupManager::copyTreeRecursive (library.saved, incomplete));
    ASSERT_TRUE ((incomplete / ".backup-in-progress").create());
    auto empty = backups / "2002-01-01-000000";
    ASSERT_TRUE ((empty / "patchdata/x").createDirectory());

    struct Case
    {
        juce::String name;
        BackupManager::RestoreOutcome outcome;
        bool backsUpFirst;
        const char* logLine;
    };
    const Case cases[] = {
        { "", BackupManager::BackupMissing, false, nullptr },
        { "..", BackupManager::BackupMissing, false, nullptr },
        { ".restore-safety", BackupManager::BackupMissing, false, nullptr },
        { "../Library/backups/" + library.saved.getFileName(), BackupManager::BackupMissing, false, nullptr },
        { "2000-01-01-000000", BackupManager::BackupMissing, false, nullptr },
        { incomplete.getFileName(), BackupManager::Failed, true,
          "BackupManager::restore: refusing - backup '2001-01-01-000000' is marked in-progress (incomplete copy)" },
        { empty.getFileName(), BackupManager::Failed, true,
          "BackupManager::restore: refusing - backup '2002-01-01-000000' has neither library.json nor synthesizers.json" },
    };

    for (const auto& c : cases)
    {
        const auto countBefore = BackupManager (library.root, 0).listBackups (BackupManager::Quick).size();
        Tavorin::Testing::LogCapture log;
        EXPECT_EQ (BackupManager (library.root, 0).restore (c.name), c.outcome) << c.name;
        EXPECT_EQ (BackupManager (library.root, 0).listBackups (BackupManager::Quick).size(),
                   countBefore + (c.backsUpFirst ? 1 : 0))
            << c.name;
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (log.contains (c.logLine)) << log.text();
        }
        EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before) << c.name;
        EXPECT_FALSE (snapshotOf (library.root).exists());
    }
}

TEST (BackupManagerRestore, IntoAnEmptyFolderMakesNoBackupFirst)
{
    Library library;
    BackupManager::wipeStorageContents (library.root);
    const auto countBefore = BackupManager (library.root, 0).listBackups (BackupManager::Quick).size();

    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Restored);
    EXPECT_EQ (BackupManager (library.root, 0).listBackups (BackupManager::Quick).size(), countBefore);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.backupData);
}

TEST (BackupManagerRestore, KeptPatchDataWithoutALibraryIsBackedUpFirst)
{
    Library library;
    (library.root / "library.json").deleteFile();
    (library.root / "synths").deleteRecursively();
    (library.root / "categories.json").replaceWithText ("[]");
    const auto leftovers = Tavorin::Testing::dataTreeFiles (library.root);
    ASSERT_TRUE (leftovers.count ("patchdata/asynth0/asynth0-p0.syx"));

    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Restored);
    const auto infos = BackupManager (library.root, 0).listBackups (BackupManager::Quick);
    ASSERT_FALSE (infos.empty());
    EXPECT_EQ (infos.front().kind, BackupManager::BeforeRestore);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (infos.front().folder), leftovers);
}

TEST (BackupManagerRestore, RestoringTheOldestOfTwentyKeepsIt)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    std::vector<juce::File> made;
    for (int i = 0; i < 20; ++i)
        made.push_back (makeBackup (root));

    EXPECT_EQ (BackupManager (root, 0).restore (made.front().getFileName()), BackupManager::Restored);
    const auto infos = BackupManager (root, 0).listBackups (BackupManager::Quick);
    EXPECT_EQ (infos.size(), 20u);
    EXPECT_TRUE (made.front().isDirectory());
    EXPECT_FALSE (made[1].exists());
}

TEST (BackupManagerRestore, FailedCopyRollsBackToTheDataItHad)
{
    Library library;
    // Only the third file placed in the storage folder fails: a copy from the backup.
    const auto calls = failingRenamesInto (library.root, 3, false);

    Tavorin::Testing::LogCapture log;
    BackupManager::RestoreOutcome outcome;
    {
        Tavorin::Durability::ScopedSystemCalls faults (calls);
        outcome = BackupManager (library.root, 0).restore (library.saved.getFileName());
    }

    EXPECT_EQ (outcome, BackupManager::Failed);
    EXPECT_TRUE (log.contains ("BackupManager::restore: copy-from-backup failed - rolling back")) << log.text();
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
    EXPECT_FALSE (snapshotOf (library.root).exists());
    const auto infos = BackupManager (library.root, 0).listBackups (BackupManager::Quick);
    EXPECT_EQ (infos.front().kind, BackupManager::BeforeRestore);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (infos.front().folder), library.before);
    EXPECT_TRUE (journalMismatches (library.root).empty());
}

TEST (BackupManagerRestore, FailedRollBackKeepsTheSnapshotForTheNextStart)
{
    Library library;
    Tavorin::Testing::LogCapture log;
    BackupManager::RestoreOutcome outcome;
    {
        Tavorin::Durability::ScopedSystemCalls faults (failingRenamesInto (library.root, 3, true));
        outcome = BackupManager (library.root, 0).restore (library.saved.getFileName());
    }

    EXPECT_EQ (outcome, BackupManager::RollbackFailed);
    EXPECT_TRUE (log.contains ("BackupManager::restore: roll-back from the safety snapshot failed - the snapshot is kept at "
                               + snapshotOf (library.root).getFullPathName()))
        << log.text();
    const auto snapshot = snapshotOf (library.root);
    ASSERT_TRUE (snapshot.isDirectory());
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (snapshot), library.before);
    EXPECT_EQ (juce::JSON::parse (snapshot / ".restore-state.json")["stage"].toString(), "replace");

    // The next start (or the next restore) rolls back.
    EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), BackupManager::Interrupted::rolledBack);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
    EXPECT_FALSE (snapshot.exists());
    EXPECT_TRUE (journalMismatches (library.root).empty());
}

TEST (BackupManagerRestore, FailedWipeRollsBack)
{
    Library library;
    const auto pinned = library.root / "synths/asynth1.json";
    juce::ChildProcess chattr;
    if (! chattr.start (juce::StringArray { "chattr", "+i", pinned.getFullPathName() })
        || ! chattr.waitForProcessToFinish (5000) || chattr.getExitCode() != 0)
        GTEST_SKIP() << "no immutable files here";

    Tavorin::Testing::LogCapture log;
    const auto outcome = BackupManager (library.root, 0).restore (library.saved.getFileName());

    juce::ChildProcess unpin;
    unpin.start (juce::StringArray { "chattr", "-i", pinned.getFullPathName() });
    unpin.waitForProcessToFinish (5000);

    EXPECT_TRUE (log.contains ("BackupManager::restore: wipe failed - rolling back from safety")) << log.text();
    // The pinned file also stops the roll-back's wipe: the snapshot stays, and the next try succeeds.
    EXPECT_EQ (outcome, BackupManager::RollbackFailed);
    EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), BackupManager::Interrupted::rolledBack);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
}

TEST (BackupManagerRestore, FailedPreRestoreBackupTouchesNothing)
{
    Library library;
    auto calls = Tavorin::Durability::platformCalls();
    const auto backupsPath = backupsOf (library.root).getFullPathName() + "/";
    calls.rename = [backupsPath] (const char* from, const char* to)
    {
        if (juce::String (to).startsWith (backupsPath))
        {
            errno = ENOSPC;
            return -1;
        }
        return ::rename (from, to);
    };
    const auto countBefore = BackupManager (library.root, 0).listBackups (BackupManager::Quick).size();
    BackupManager::RestoreOutcome outcome;
    {
        Tavorin::Durability::ScopedSystemCalls faults (calls);
        outcome = BackupManager (library.root, 0).restore (library.saved.getFileName());
    }
    EXPECT_EQ (outcome, BackupManager::PreRestoreBackupFailed);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
    EXPECT_EQ (BackupManager (library.root, 0).listBackups (BackupManager::Quick).size(), countBefore);
    EXPECT_FALSE (snapshotOf (library.root).exists());
}

TEST (BackupManagerRestore, SettlesAnInterruptedRestoreBeforeItStarts)
{
    Library library;
    // A restore of "b" cut short after the wipe: the snapshot holds "a", the live folder is half of "b".
    leaveInterruptedRestore (library.root, library.root, R"({"stage": "replace", "backup": "x"})");
    BackupManager::wipeStorageContents (library.root);
    ASSERT_TRUE (BackupManager::copyTreeRecursive (library.saved / "synths", library.root / "synths"));

    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Restored);
    // The backup made first holds the library as it was before the cut-short restore.
    const auto infos = BackupManager (library.root, 0).listBackups (BackupManager::Quick);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (infos.front().folder), library.before);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.backupData);
}

TEST (BackupManagerOrphans, EachStateOfAnInterruptedRestore)
{
    struct Case
    {
        const char* stateText; // nullptr: no state file
        BackupManager::Interrupted outcome;
        bool liveIsSnapshot; // otherwise the live data stays as the interrupted restore left it
        bool snapshotStays;
        const char* logLine;
    };
    const Case cases[] = {
        { nullptr, BackupManager::Interrupted::removed, false, false,
          "BackupManager::cleanupOrphans: removing orphaned safety snapshot at " },
        { R"({"stage": "snapshot", "backup": "x"})", BackupManager::Interrupted::removed, false, false,
          "(previous restore was interrupted)" },
        { R"({"stage": "replace", "backup": "x"})", BackupManager::Interrupted::rolledBack, true, false,
          "BackupManager::cleanupOrphans: rolling back the interrupted restore of backup 'x' from the safety snapshot at " },
        { R"({"stage": "restored", "backup": "x"})", BackupManager::Interrupted::finished, false, false,
          "BackupManager::cleanupOrphans: finishing the interrupted restore of backup 'x'" },
        { R"({"stage": "something newer"})", BackupManager::Interrupted::unknownState, false, true,
          "alone - its state file .restore-state.json cannot be read" },
    };

    for (const auto& c : cases)
    {
        Library library;
        const auto snapshot = leaveInterruptedRestore (library.root, library.saved, c.stateText);

        Tavorin::Testing::LogCapture log;
        EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), c.outcome) << (c.stateText ? c.stateText : "none");
        EXPECT_TRUE (log.contains (c.logLine)) << log.text();
        EXPECT_EQ (snapshot.exists(), c.snapshotStays);
        EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), c.liveIsSnapshot ? library.backupData : library.before);
        EXPECT_TRUE (journalMismatches (library.root).empty());
    }

    TempFolder nothing;
    EXPECT_EQ (BackupManager (nothing.get(), 900).cleanupOrphans(), BackupManager::Interrupted::none);
}

TEST (BackupManagerOrphans, LeavesTheSnapshotOfARunningRestore)
{
    Library library;
    const auto snapshot = leaveInterruptedRestore (library.root, library.saved, R"({"stage": "replace", "backup": "x"})");

    // Another instance's restore holds the lock.
    const Tavorin::Testing::HeldRestoreLock held (library.root);
    ASSERT_TRUE (held.isHeld());

    Tavorin::Testing::LogCapture log;
    EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), BackupManager::Interrupted::busy);
    EXPECT_TRUE (log.contains ("BackupManager::cleanupOrphans: leaving the safety snapshot at ")) << log.text();
    EXPECT_TRUE (snapshot.isDirectory());
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
}

TEST (BackupManagerRestoreThreads, ASaveInProgressFinishesBeforeTheLiveFilesAreBackedUpOrReplaced)
{
    Library library;
    std::atomic<bool> saveHoldsLock { false };
    TreeFiles seenBySave;
    const juce::String savedText ("{\"written\": \"by the save\"}");

    // A save of another window holds the store's save lock for a moment and
    // writes a file under it.
    std::thread save ([&]
    {
        const Tavorin::FolderLock lock (library.root.getChildFile (DataStore::saveLockFileName));
        saveHoldsLock = true;
        juce::Thread::sleep (300);
        seenBySave = Tavorin::Testing::dataTreeFiles (library.root);
        (library.root / "synths/late.json").replaceWithText (savedText);
    });
    while (! saveHoldsLock)
        juce::Thread::yield();

    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Restored);
    save.join();

    // The restore touched nothing while the save held the lock...
    EXPECT_EQ (seenBySave, library.before);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.backupData);

    // ...and its backup of the library it replaced holds what the save wrote.
    juce::File beforeRestore;
    for (auto& info : BackupManager (library.root, 0).listBackups (BackupManager::Quick))
        if (info.kind == BackupManager::BeforeRestore)
            beforeRestore = info.folder;
    ASSERT_TRUE (beforeRestore.isDirectory());
    EXPECT_EQ ((beforeRestore / "synths/late.json").loadFileAsString(), savedText);
}

TEST (BackupManagerRecovery, LeavesALiveFileThatIsReadableAgain)
{
    TempFolder temp;
    const auto root = temp.get();
    Tavorin::Testing::writeLibrary (root, "a", 1);
    makeBackup (root);
    // A peer saved a good library.json after this window found it damaged.
    Tavorin::Testing::writeLibrary (root, "peer", 3);
    const auto peerBytes = Tavorin::Testing::bytesOf (root / "library.json");

    Tavorin::Testing::LogCapture log;
    const auto result = BackupManager (root, 900).recoverFile ("library.json");
    EXPECT_FALSE (result.recovered);
    EXPECT_EQ (result.message, "library.json was replaced by a readable file meanwhile; left as it is");
    EXPECT_EQ (Tavorin::Testing::bytesOf (root / "library.json"), peerBytes);
    EXPECT_TRUE (result.quarantinePath.isEmpty());
}

TEST (BackupManagerRecovery, ReplacesNothingWithoutTheSaveLock)
{
    Library library;
    const auto live = library.root / "library.json";
    Tavorin::Testing::damage (live);
    const auto damagedBytes = Tavorin::Testing::bytesOf (live);

    const Tavorin::Testing::RefusedSaveLock refused;
    Tavorin::Testing::LogCapture log;
    const auto result = BackupManager (library.root, 900).recoverFile ("library.json");
    EXPECT_FALSE (result.recovered);
    EXPECT_EQ (result.message, "Couldn't replace library.json - the save lock "
                                   + (library.root / DataStore::saveLockFileName).getFullPathName()
                                   + " could not be taken (No locks available, errno 37)");
    EXPECT_EQ (Tavorin::Testing::bytesOf (live), damagedBytes);
}

TEST (BackupManagerOrphans, RollsBackOnlyUnderTheSaveLock)
{
    Library library;
    const auto snapshot = leaveInterruptedRestore (library.root, library.saved, R"({"stage": "replace", "backup": "x"})");

    {
        const Tavorin::Testing::RefusedSaveLock refused;
        Tavorin::Testing::LogCapture log;
        EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), BackupManager::Interrupted::busy);
        EXPECT_TRUE (log.contains ("BackupManager::cleanupOrphans: leaving the safety snapshot at "
                                   + snapshot.getFullPathName() + " - the save lock "))
            << log.text();
        EXPECT_TRUE (snapshot.isDirectory());
        EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
    }

    EXPECT_EQ (BackupManager (library.root, 900).cleanupOrphans(), BackupManager::Interrupted::rolledBack);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.backupData);
}

TEST (BackupManagerRestore, RefusesWithoutTheSaveLockBeforeItBacksUpOrTouchesAnything)
{
    Library library;
    const auto backupsBefore = BackupManager (library.root, 0).listBackups (BackupManager::Quick).size();

    const Tavorin::Testing::RefusedSaveLock refused;
    Tavorin::Testing::LogCapture log;
    EXPECT_EQ (BackupManager (library.root, 0).restore (library.saved.getFileName()), BackupManager::Failed);
    EXPECT_TRUE (log.contains ("BackupManager::restore: refusing - the save lock "
                               + (library.root / DataStore::saveLockFileName).getFullPathName()
                               + " could not be taken (No locks available, errno 37); the live data is untouched"))
        << log.text();
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (library.root), library.before);
    EXPECT_EQ (BackupManager (library.root, 0).listBackups (BackupManager::Quick).size(), backupsBefore);
    EXPECT_FALSE ((library.root / "backups" / BackupManager::safetySnapshotName).exists());
}
