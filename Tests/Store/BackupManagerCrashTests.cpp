// A process killed at every step of a backup or a restore (before and after
// each file it places) leaves the live data readable, and the next start's
// clean-up finishes or rolls back the restore: the live data is then exactly
// the old library or exactly the backup's.
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/SaveJournal.h"
#include "Store/BackupFixtures.h"
#include "Store/BackupManager.h"
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

using Tavorin::Testing::TempFolder;
using Tavorin::Testing::TreeFiles;

namespace
{
constexpr int childWaitMs = 60000;

enum class Pause
{
    beforeRename,
    afterRename
};

// Counts the files a run places (each durable write ends in one rename) and,
// at the chosen one, says so through a file and waits to be killed.
class PausingCalls
{
public:
    PausingCalls (int pauseAt, Pause when, juce::File pausedFlag, juce::File liveFolder)
    {
        auto calls = Tavorin::Durability::platformCalls();
        calls.rename = [this, pauseAt, when, pausedFlag, liveFolder] (const char* from, const char* to)
        {
            const bool here = ++count == pauseAt;
            if (here && when == Pause::beforeRename)
                waitToBeKilled (pausedFlag, liveFolder);
            const int result = ::rename (from, to);
            if (here && when == Pause::afterRename)
                waitToBeKilled (pausedFlag, liveFolder);
            return result;
        };
        scoped = std::make_unique<Tavorin::Durability::ScopedSystemCalls> (calls);
    }

    int renames() const { return count; }

private:
    static void waitToBeKilled (const juce::File& pausedFlag, const juce::File& liveFolder)
    {
        pausedFlag.create();
        // A child the test never killed leaves once the test's folder is gone.
        for (int waited = 0; liveFolder.isDirectory() && waited < childWaitMs; waited += 10)
            juce::Thread::sleep (10);
        ::_exit (3);
    }

    std::atomic<int> count { 0 };
    std::unique_ptr<Tavorin::Durability::ScopedSystemCalls> scoped;
};

// A storage folder with library "a" live and a backup of library "b", made once
// and copied for every round.
struct Template
{
    TempFolder temp;
    juce::File root = temp / "Library";
    juce::String backupName;

    Template()
    {
        Tavorin::Testing::writeLibrary (root, "b", 3);
        backupName = BackupManager (root, 0).createBackup (BackupManager::Offline, {}).getFileName();
        BackupManager::wipeStorageContents (root);
        Tavorin::Testing::writeLibrary (root, "a", 2);
    }
};

struct Round
{
    TempFolder temp;
    juce::File root = temp / "Library";
    juce::File paused = temp / "paused";

    explicit Round (const Template& from) { from.root.copyDirectoryTo (root); }
};

// Starts the child and kills it once it has paused; false when it ended by itself.
bool runChildUntilPausedAndKill (const juce::String& job, const juce::StringArray& args, const juce::File& paused,
                                 const std::function<void()>& whilePaused = {})
{
    juce::ChildProcess child;
    if (! child.start (Tavorin::Testing::childCommand (job, args), 0))
        return false;

    for (int waited = 0; ! paused.exists() && child.isRunning() && waited < childWaitMs; waited += 2)
        juce::Thread::sleep (2);

    const bool pausedThere = paused.exists();
    if (pausedThere && whilePaused)
        whilePaused();
    child.kill();
    child.waitForProcessToFinish (10000);
    return pausedThere;
}

int placedFilesOf (const std::function<void()>& run)
{
    auto calls = Tavorin::Durability::platformCalls();
    std::atomic<int> count { 0 };
    calls.rename = [&count] (const char* from, const char* to)
    {
        ++count;
        return ::rename (from, to);
    };
    Tavorin::Durability::ScopedSystemCalls counting (calls);
    run();
    return count;
}

// Every library file in the folder reads as a whole envelope (or plain JSON).
void expectEveryLibraryFileReadable (const juce::File& root, const juce::String& where)
{
    for (auto& [path, bytes] : Tavorin::Testing::dataTreeFiles (root))
    {
        juce::ignoreUnused (bytes);
        if (path.endsWith (".json"))
        {
            EXPECT_TRUE (Tavorin::Integrity::readFile (root.getChildFile (path)).readable()) << path << " " << where;
        }
    }
}

juce::String describe (int point, Pause when)
{
    return juce::String (when == Pause::beforeRename ? "before" : "after") + " file " + juce::String (point);
}
}

TAVORIN_TEST_CHILD ("backups-paused-backup")
{
    const juce::File root (args[0]);
    PausingCalls calls (args[1].getIntValue(), args[2] == "after" ? Pause::afterRename : Pause::beforeRename,
                        juce::File (args[3]), root);
    return BackupManager (root, 0).createBackup (BackupManager::Offline, {}) != juce::File() ? 0 : 1;
}

TAVORIN_TEST_CHILD ("backups-paused-restore")
{
    const juce::File root (args[0]);
    PausingCalls calls (args[2].getIntValue(), args[3] == "after" ? Pause::afterRename : Pause::beforeRename,
                        juce::File (args[4]), root);
    return BackupManager (root, 0).restore (args[1]) == BackupManager::Restored ? 0 : 1;
}

TEST (BackupManagerCrash, KilledBackupLeavesTheLibraryAndTheListingWhole)
{
    const Template base;
    const auto before = Tavorin::Testing::dataTreeFiles (base.root);
    const int files = placedFilesOf ([&] {
        Round dry (base);
        ASSERT_NE (BackupManager (dry.root, 0).createBackup (BackupManager::Offline, {}), juce::File());
    });
    ASSERT_GT (files, 5);

    for (int point = 1; point <= files; ++point)
        for (auto when : { Pause::beforeRename, Pause::afterRename })
        {
            Round round (base);
            const auto where = describe (point, when);
            ASSERT_TRUE (runChildUntilPausedAndKill ("backups-paused-backup",
                                                     { round.root.getFullPathName(), juce::String (point),
                                                       when == Pause::afterRename ? "after" : "before",
                                                       round.paused.getFullPathName() },
                                                     round.paused))
                << where;

            EXPECT_EQ (Tavorin::Testing::dataTreeFiles (round.root), before) << where;

            // Only the complete backup of the template is listed; the cut-short one stays marked.
            const auto infos = BackupManager (round.root, 0).listBackups (BackupManager::Full);
            ASSERT_EQ (infos.size(), 1u) << where;
            EXPECT_EQ (infos.front().name, base.backupName);
            EXPECT_TRUE (infos.front().healthy);

            const auto next = BackupManager (round.root, 0).createBackup (BackupManager::Offline, {});
            ASSERT_NE (next, juce::File()) << where;
            EXPECT_EQ (Tavorin::Testing::dataTreeFiles (next), before) << where;
        }
}

TEST (BackupManagerCrash, KilledRestoreIsFinishedOrRolledBackAtTheNextStart)
{
    const Template base;
    const auto before = Tavorin::Testing::dataTreeFiles (base.root);
    const auto backupData = Tavorin::Testing::dataTreeFiles (base.root.getChildFile ("backups/" + base.backupName));
    const int files = placedFilesOf ([&] {
        Round dry (base);
        ASSERT_EQ (BackupManager (dry.root, 0).restore (base.backupName), BackupManager::Restored);
    });
    ASSERT_GT (files, 15);

    int rolledBack = 0, finished = 0;
    for (int point = 1; point <= files; ++point)
        for (auto when : { Pause::beforeRename, Pause::afterRename })
        {
            Round round (base);
            const auto where = describe (point, when);
            ASSERT_TRUE (runChildUntilPausedAndKill ("backups-paused-restore",
                                                     { round.root.getFullPathName(), base.backupName,
                                                       juce::String (point),
                                                       when == Pause::afterRename ? "after" : "before",
                                                       round.paused.getFullPathName() },
                                                     round.paused))
                << where;

            // No file is ever half written, even before the next start settles the restore.
            expectEveryLibraryFileReadable (round.root, where);

            const auto settled = BackupManager (round.root, 900).cleanupOrphans();
            EXPECT_TRUE (settled == BackupManager::Interrupted::none || settled == BackupManager::Interrupted::removed
                         || settled == BackupManager::Interrupted::rolledBack
                         || settled == BackupManager::Interrupted::finished)
                << where;
            rolledBack += settled == BackupManager::Interrupted::rolledBack ? 1 : 0;
            finished += settled == BackupManager::Interrupted::finished ? 1 : 0;

            const auto live = Tavorin::Testing::dataTreeFiles (round.root);
            EXPECT_EQ (live, settled == BackupManager::Interrupted::finished ? backupData : before) << where;

            EXPECT_FALSE (round.root.getChildFile ("backups/.restore-safety").exists()) << where;
            EXPECT_TRUE (Tavorin::SaveJournal (round.root).checkRecent().empty()) << where;

            // The restore can simply be made again.
            EXPECT_EQ (BackupManager (round.root, 0).restore (base.backupName), BackupManager::Restored) << where;
            EXPECT_EQ (Tavorin::Testing::dataTreeFiles (round.root), backupData) << where;
        }

    EXPECT_GT (rolledBack, 0);
    EXPECT_GT (finished, 0);
}

TEST (BackupManagerCrash, AnotherInstanceLeavesARunningRestoreAlone)
{
    const Template base;
    const auto before = Tavorin::Testing::dataTreeFiles (base.root);
    Round round (base);
    const auto snapshot = round.root.getChildFile ("backups/.restore-safety");

    // Paused in the middle of copying the backup into the live folder: the pre-restore
    // backup (2 packs, 2 patch files, the index, its metadata), the snapshot with its
    // two states, then two files of the backup.
    const int point = 6 + 7 + 2;
    BackupManager::Interrupted whileRunning = BackupManager::Interrupted::none;
    bool snapshotThere = false;
    ASSERT_TRUE (runChildUntilPausedAndKill ("backups-paused-restore",
                                             { round.root.getFullPathName(), base.backupName, juce::String (point),
                                               "before", round.paused.getFullPathName() },
                                             round.paused,
                                             [&]
                                             {
                                                 whileRunning = BackupManager (round.root, 900).cleanupOrphans();
                                                 snapshotThere = snapshot.isDirectory();
                                             }));

    EXPECT_EQ (whileRunning, BackupManager::Interrupted::busy);
    EXPECT_TRUE (snapshotThere);
    EXPECT_EQ (juce::JSON::parse (snapshot.getChildFile (".restore-state.json"))["stage"].toString(), "replace");

    // The restore died: the next start rolls it back.
    EXPECT_EQ (BackupManager (round.root, 900).cleanupOrphans(), BackupManager::Interrupted::rolledBack);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (round.root), before);
}
