// The housekeeping pass on its own thread: the start delay and stop requests,
// the owner's clean-up and automatic backup, the journal check's post to the
// message thread, and a stop that arrives in the middle of a backup copy.
#include "LibraryFiles/Durability.h"
#include "Store/BackupFixtures.h"
#include "Store/BackupManager.h"
#include "Store/MaintenanceJob.h"
#include "Support/LogCapture.h"
#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <unistd.h>

using Tavorin::Testing::TempFolder;

namespace
{
using Mismatches = std::vector<Tavorin::SaveJournal::Mismatch>;

juce::File backupsOf (const juce::File& root)
{
    return root.getChildFile ("backups");
}

int backupCount (const juce::File& root)
{
    return (int) BackupManager (root, 0).listBackups (BackupManager::Quick).size();
}

// What reached the window.
struct Received
{
    int calls = 0;
    bool onMessageThread = false;
    Mismatches mismatches;

    MaintenanceJob::MismatchCallback callback()
    {
        return [this] (Mismatches list)
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            mismatches = std::move (list);
        };
    }
};

// A library file changed behind the system's back: its root no longer matches the journal.
void editBehindTheJournal (const juce::File& root)
{
    const auto pack = root.getChildFile ("synths/asynth0.json");
    pack.replaceWithText (pack.loadFileAsString().replace ("\"merkleRoot\": \"sha256:", "\"merkleRoot\": \"sha256:0"));
}

bool waitUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    for (int waited = 0; waited < timeoutMs; waited += 5)
    {
        if (done())
            return true;
        juce::Thread::sleep (5);
    }
    return done();
}

const juce::String skipLine = juce::String::fromUTF8 (
    "TavorinStudio: MaintenanceJob skipping cleanupOrphans/createBackup \xe2\x80\x94 another instance owns this folder's "
    "housekeeping this cycle.");
}

TEST (MaintenanceJobThreads, IsNamedAndWaitsBeforeItsPass)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    MaintenanceJob job (temp.get(), nullptr, nullptr);
    EXPECT_EQ (job.getThreadName(), "TavorinStudio-MaintenanceJob");
    EXPECT_FALSE (job.isThreadRunning()); // not started by its constructor
    EXPECT_EQ (MaintenanceJob::defaultStartDelayMs, 4000);
}

TEST (MaintenanceJobThreads, MakesOnePassAfterItsDelay)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    constexpr int delayMs = 400;
    std::atomic<int> passes { 0 };
    std::atomic<juce::uint32> passStartMs { 0 };

    MaintenanceJob job (temp.get(), nullptr, [&] { passStartMs = juce::Time::getMillisecondCounter(); ++passes; return true; },
                        delayMs);
    const auto startMs = juce::Time::getMillisecondCounter();
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (20000)); // the thread ends after its one pass

    EXPECT_EQ (passes.load(), 1);
    EXPECT_GE (passStartMs.load() - startMs, (juce::uint32) delayMs - 20);
    EXPECT_EQ (backupCount (temp.get()), 1);
}

TEST (MaintenanceJobThreads, ClosingWithinTheDelayEndsWithoutAPass)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    ASSERT_TRUE (backupsOf (temp.get()).getChildFile (".restore-safety").createDirectory());
    editBehindTheJournal (temp.get());
    Received received;
    std::atomic<int> ownerAsked { 0 };

    const auto startMs = juce::Time::getMillisecondCounter();
    {
        MaintenanceJob job (temp.get(), received.callback(), [&] { ++ownerAsked; return true; });
        job.startThread();
        juce::Thread::sleep (100);
    }
    EXPECT_LT (juce::Time::getMillisecondCounter() - startMs, 3000u);

    Tavorin::Testing::runMessageLoopFor (100);
    EXPECT_EQ (ownerAsked.load(), 0);
    EXPECT_EQ (received.calls, 0);
    EXPECT_EQ (backupCount (temp.get()), 0);
    EXPECT_TRUE (backupsOf (temp.get()).getChildFile (".restore-safety").isDirectory());
}

TEST (MaintenanceJobThreads, OwnerCleansUpAndBacksUp)
{
    struct Case
    {
        const char* what;
        bool emptyOwnerTest;
    };
    const Case cases[] = { { "owner test true", false }, { "no owner test", true } };

    for (const auto& c : cases)
    {
        TempFolder temp;
        Tavorin::Testing::writeLibrary (temp.get(), "a", 2);
        const auto snapshot = backupsOf (temp.get()).getChildFile (".restore-safety");
        ASSERT_TRUE (snapshot.createDirectory());
        Received received;

        Tavorin::Testing::LogCapture log;
        MaintenanceJob job (temp.get(), received.callback(), c.emptyOwnerTest ? std::function<bool()>() : [] { return true; },
                            0);
        job.startThread();
        ASSERT_TRUE (job.waitForThreadToExit (20000)) << c.what;

        EXPECT_FALSE (snapshot.exists()) << c.what;
        EXPECT_TRUE (log.contains ("BackupManager::cleanupOrphans: removing orphaned safety snapshot at "
                                   + snapshot.getFullPathName() + " (previous restore was interrupted)"))
            << log.text();
        const auto infos = BackupManager (temp.get(), 0).listBackups (BackupManager::Quick);
        ASSERT_EQ (infos.size(), 1u) << c.what;
        EXPECT_EQ (infos.front().kind, BackupManager::Automatic);

        // Nothing in the journal differs: nothing is posted.
        Tavorin::Testing::runMessageLoopFor (100);
        EXPECT_EQ (received.calls, 0);
    }
}

TEST (MaintenanceJobThreads, NonOwnerOnlyChecksTheJournal)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    const auto snapshot = backupsOf (temp.get()).getChildFile (".restore-safety");
    ASSERT_TRUE (snapshot.createDirectory());
    editBehindTheJournal (temp.get());
    Received received;

    Tavorin::Testing::LogCapture log;
    MaintenanceJob job (temp.get(), received.callback(), [] { return false; }, 0);
    job.startThread();
    ASSERT_TRUE (received.calls == 0 && Tavorin::Testing::runMessageLoopUntil ([&] { return received.calls > 0; }));

    EXPECT_TRUE (log.contains (skipLine)) << log.text();
    EXPECT_TRUE (received.onMessageThread);
    ASSERT_EQ (received.mismatches.size(), 1u);
    EXPECT_EQ (received.mismatches.front().path, "synths/asynth0.json");
    EXPECT_TRUE (snapshot.isDirectory());
    EXPECT_EQ (backupCount (temp.get()), 0);

    ASSERT_TRUE (job.waitForThreadToExit (20000));
    Tavorin::Testing::runMessageLoopFor (100);
    EXPECT_EQ (received.calls, 1);
}

TEST (MaintenanceJobThreads, StopDuringTheJournalCheckPreventsThePost)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    editBehindTheJournal (temp.get());
    Received received;
    std::atomic<bool> asked { false };

    {
        // The owner test comes right before the check, which then waits 500 ms for its second look.
        MaintenanceJob job (temp.get(), received.callback(), [&] { asked = true; return false; }, 0);
        job.startThread();
        ASSERT_TRUE (waitUntil ([&] { return asked.load(); }));
        juce::Thread::sleep (100);
    }

    Tavorin::Testing::runMessageLoopFor (200);
    EXPECT_EQ (received.calls, 0);
}

TEST (MaintenanceJobThreads, AMissingFolderEndsThePassSilently)
{
    TempFolder temp;
    std::atomic<int> ownerAsked { 0 };
    MaintenanceJob job (temp.get().getChildFile ("gone"), nullptr, [&] { ++ownerAsked; return true; }, 0);
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (20000));
    EXPECT_EQ (ownerAsked.load(), 0);
    EXPECT_FALSE (temp.get().getChildFile ("gone").exists());
}

TEST (MaintenanceJobThreads, TwoWindowsOfOneProcessMakeOneBackup)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 2);
    Tavorin::Testing::LogCapture log;

    MaintenanceJob first (temp.get(), nullptr, nullptr, 0);
    first.startThread();
    ASSERT_TRUE (first.waitForThreadToExit (20000));
    MaintenanceJob second (temp.get(), nullptr, nullptr, 0);
    second.startThread();
    ASSERT_TRUE (second.waitForThreadToExit (20000));

    EXPECT_EQ (backupCount (temp.get()), 1);
    EXPECT_TRUE (log.contains ("BackupManager::createBackup: skipping - most recent backup is 0s old")) << log.text();
}

TEST (MaintenanceJobThreads, StopInTheMiddleOfABackupEndsSoonAndLeavesNoPartialBackup)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 60);
    const auto before = Tavorin::Testing::dataTreeFiles (temp.get());

    // A slow disk: every file placed takes 20 ms, so the backup alone would take seconds.
    std::atomic<int> renames { 0 };
    auto slow = Tavorin::Durability::platformCalls();
    slow.rename = [&renames] (const char* from, const char* to)
    {
        ++renames;
        juce::Thread::sleep (20);
        return ::rename (from, to);
    };
    Tavorin::Durability::ScopedSystemCalls slowDisk (slow);

    juce::uint32 stopMs = 0;
    {
        MaintenanceJob job (temp.get(), nullptr, nullptr, 0);
        job.startThread();
        ASSERT_TRUE (waitUntil ([&] { return renames.load() >= 5; }));
        const auto startMs = juce::Time::getMillisecondCounter();
        job.signalThreadShouldExit();
        ASSERT_TRUE (job.waitForThreadToExit (MaintenanceJob::stopTimeoutMs));
        stopMs = juce::Time::getMillisecondCounter() - startMs;
    }
    EXPECT_LT (stopMs, (juce::uint32) MaintenanceJob::stopTimeoutMs);
    EXPECT_LT (renames.load(), 100); // far from the whole library

    EXPECT_EQ (backupsOf (temp.get()).getNumberOfChildFiles (juce::File::findDirectories), 0);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (temp.get()), before);
}

// A stop with a limit gives up on a pass that is held (as by a slow copy); once
// let go, the pass sees the stop and ends without a backup or a post.
TEST (MaintenanceJobThreads, AStopWithALimitLeavesAHeldPassWhichEndsOnceLetGo)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    Received received;

    std::atomic<bool> held { false }, letGo { false };
    MaintenanceJob::duringPass = [&] (const juce::File&)
    {
        held = true;
        while (! letGo.load())
            juce::Thread::sleep (1);
    };

    MaintenanceJob job (temp.get(), received.callback(), [] { return true; }, 0);
    // Lets the pass go before the job is destroyed, even when a check fails.
    struct LetGo
    {
        std::atomic<bool>& flag;
        ~LetGo() { flag = true; }
    } letGoAtEnd { letGo };
    job.startThread();
    ASSERT_TRUE (waitUntil ([&] { return held.load(); }));

    EXPECT_FALSE (job.stop (20));
    EXPECT_TRUE (job.isThreadRunning());

    letGo = true;
    EXPECT_TRUE (job.stop (20000));
    MaintenanceJob::duringPass = nullptr;
    EXPECT_EQ (backupCount (temp.get()), 0);
    Tavorin::Testing::runMessageLoopFor (50);
    EXPECT_EQ (received.calls, 0);
}
