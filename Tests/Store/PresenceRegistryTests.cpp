#include "Store/PresenceRegistry.h"
#include "Store/UserFolders.h"
#include "Support/AlertCapture.h"
#include "Support/ChildProcess.h"
#include "Support/MidiCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Tavorin::PresenceEntry;
using Tavorin::PresenceRegistry;
using Tavorin::Testing::AlertCapture;
using Tavorin::Testing::CapturedLog;
using Tavorin::Testing::TempFolder;
using Tavorin::Testing::waitForFile;

namespace
{
    constexpr int childLifetimeMs = 120000; // children leave by themselves if a test dies
    constexpr int pollIntervalMs = 5;

    void say (const juce::String& line) { Tavorin::Testing::tellParent (line); }

    bool processExists (int pid) { return ::kill (pid, 0) == 0 || errno != ESRCH; }
}

// A window in another process: attaches, prints its pid, then answers
// "ask-N" files with its housekeeping verdict until told to "detach" or "exit".
TAVORIN_TEST_CHILD ("presence-window")
{
    const juce::File folder (args[0]), control (args[1]);
    auto record = PresenceRegistry::attach (folder);
    say (juce::String (record->getPid()));

    const auto end = juce::Time::getMillisecondCounter() + childLifetimeMs;
    for (int asked = 0; juce::Time::getMillisecondCounter() < end;)
    {
        if (control.getChildFile ("detach").exists())
        {
            record->detach();
            return 0;
        }
        if (control.getChildFile ("exit").exists())
            return 0;

        if (control.getChildFile ("ask-" + juce::String (asked)).exists())
        {
            auto answer = control.getChildFile ("answer-" + juce::String (asked) + ".part");
            answer.replaceWithText (record->ownsHousekeeping() ? "1" : "0");
            answer.moveFileTo (control.getChildFile ("answer-" + juce::String (asked)));
            ++asked;
        }
        juce::Thread::sleep (pollIntervalMs);
    }
    return 1;
}

// A window whose process ends without detaching, as after a crash.
TAVORIN_TEST_CHILD ("presence-crash")
{
    auto record = PresenceRegistry::attach (juce::File (args[0]));
    say (juce::String (record->getPid()));
    return 0;
}

// Holds the registry lock until told to "release".
TAVORIN_TEST_CHILD ("presence-hold-lock")
{
    Tavorin::RegistryLock lock { juce::File (args[0]) };
    say (lock.isHeld() ? "locked" : "no lock");
    return waitForFile (juce::File (args[1]).getChildFile ("release")) ? 0 : 1;
}

namespace
{
    // One helper process started by a test, stopped when the object goes.
    class Helper
    {
    public:
        Helper (const juce::String& job, const juce::File& folder)
        {
            control.get().createDirectory();
            started = process.start (Tavorin::Testing::childCommand (job, { folder.getFullPathName(), control.get().getFullPathName() }),
                                     juce::ChildProcess::wantStdOut);
            if (started)
                firstLine = readLine();
        }

        ~Helper()
        {
            tell ("exit");
            if (! process.waitForProcessToFinish (10000))
                process.kill();
        }

        bool isStarted() const noexcept { return started; }
        const juce::String& line() const noexcept { return firstLine; }
        int pid() const { return firstLine.getIntValue(); }

        void tell (const juce::String& what) { control.get().getChildFile (what).create(); }

        // Waits for the process to end; it is reaped, so its pid is then dead.
        bool finish() { return process.waitForProcessToFinish (30000); }

        // The helper's housekeeping verdict, or -1 when it did not answer.
        int ownsHousekeeping()
        {
            const auto answer = control.get().getChildFile ("answer-" + juce::String (asked));
            tell ("ask-" + juce::String (asked++));
            const auto end = juce::Time::getMillisecondCounter() + 30000;
            while (! answer.exists() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (pollIntervalMs);
            return answer.exists() ? answer.loadFileAsString().getIntValue() : -1;
        }

    private:
        juce::String readLine()
        {
            juce::String text;
            char c = 0;
            while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
                text += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
            return text;
        }

        TempFolder control;
        juce::ChildProcess process;
        bool started = false;
        juce::String firstLine;
        int asked = 0;
    };

    juce::File registryIn (const TempFolder& folder) { return folder / ".attached.json"; }

    std::vector<juce::String> idsIn (const juce::File& registry)
    {
        std::vector<juce::String> ids;
        for (const auto& entry : Tavorin::readEntries (registry))
            ids.push_back (entry.instanceId);
        return ids;
    }

    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString();
    }

}

TEST (PresenceRegistry, FirstWindowWritesOnlyItsEntryAndDoesNotWarn)
{
    TempFolder folder;
    AlertCapture alerts;
    const auto before = juce::Time::getCurrentTime();
    auto record = PresenceRegistry::attach (folder.get());

    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_EQ (record->getPid(), (int) ::getpid());
    EXPECT_EQ (record->getFolder(), folder.get());
    EXPECT_EQ (record->getRegistryFile(), registryIn (folder));
    EXPECT_EQ (record->getInstanceId().length(), 32);
    EXPECT_TRUE (record->getInstanceId().containsOnly ("0123456789abcdef"));

    const auto entries = Tavorin::readEntries (registryIn (folder));
    ASSERT_EQ (entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ (entry.host, juce::SystemStats::getComputerName());
    const auto attachedAt = juce::Time::fromISO8601 (entry.attachedAt);
    EXPECT_GE (attachedAt.toMilliseconds(), before.toMilliseconds() - 1000);
    EXPECT_LE (attachedAt.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds() + 1000);
    EXPECT_TRUE (entry.attachedAt.containsChar ('.')) << "milliseconds: " << entry.attachedAt;

    const auto expected = "{\r\n  \"entries\": [\r\n    {\r\n      \"instanceId\": \"" + record->getInstanceId()
                        + "\",\r\n      \"pid\": " + juce::String (record->getPid()) + ",\r\n      \"host\": \"" + entry.host
                        + "\",\r\n      \"attachedAt\": \"" + entry.attachedAt + "\"\r\n    }\r\n  ]\r\n}";
    EXPECT_EQ (bytesOf (registryIn (folder)), expected);
    EXPECT_FALSE ((folder / ".attached.json.tmp").exists());
    EXPECT_TRUE (record->ownsHousekeeping());

    record->detach();
}

TEST (PresenceRegistry, SecondWindowInAnotherProcessIsWarnedAboutTheFirst)
{
    TempFolder folder;
    Helper other ("presence-window", folder.get());
    ASSERT_TRUE (other.isStarted());
    ASSERT_GT (other.pid(), 0) << other.line();

    const auto first = Tavorin::readEntries (registryIn (folder));
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].pid, other.pid());

    AlertCapture alerts;
    auto record = PresenceRegistry::attach (folder.get());

    ASSERT_EQ (alerts.alerts().size(), 1u);
    const auto& alert = alerts.alerts()[0];
    EXPECT_EQ (alert.title, "Tavorin - shared folder");
    EXPECT_EQ (alert.icon, Tavorin::Alerts::Icon::warning);
    EXPECT_EQ (alert.message,
               "This storage folder is also open in 1 other Tavorin instance(s):\n\n  - pid " + juce::String (other.pid())
                   + " on " + first[0].host + " (attached " + first[0].attachedAt
                   + ")\n\nChanges from either instance may overwrite the other. If both save the same file, the "
                     "conflict-detection check (disk revision id) will refuse the second write and you'll see a "
                     "save-conflict alert.");

    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { first[0].instanceId, record->getInstanceId() }));

    // The other window leaves properly; only this window's entry stays.
    other.tell ("detach");
    ASSERT_TRUE (other.finish());
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() }));
    record->detach();
}

TEST (PresenceRegistry, SecondWindowInTheSameProcessWarnsAndBothOwnHousekeeping)
{
    TempFolder folder;
    AlertCapture alerts;
    auto first = PresenceRegistry::attach (folder.get());
    auto second = PresenceRegistry::attach (folder.get());

    ASSERT_EQ (alerts.alerts().size(), 1u);
    EXPECT_TRUE (alerts.alerts()[0].message.contains ("also open in 1 other Tavorin instance(s):\n\n  - pid "
                                                      + juce::String ((int) ::getpid()) + " on "));
    EXPECT_NE (first->getInstanceId(), second->getInstanceId());
    EXPECT_TRUE (first->ownsHousekeeping());
    EXPECT_TRUE (second->ownsHousekeeping());

    second->detach();
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { first->getInstanceId() }));
    first->detach();
}

TEST (PresenceRegistry, CrashedProcessEntryIsIgnoredThenRemovedByTheNextAttach)
{
    TempFolder folder;
    Helper crashed ("presence-crash", folder.get());
    ASSERT_TRUE (crashed.isStarted());
    ASSERT_TRUE (crashed.finish());
    const auto deadPid = crashed.pid();
    ASSERT_GT (deadPid, 0);
    ASSERT_FALSE (processExists (deadPid));
    const auto deadEntry = Tavorin::readEntries (registryIn (folder));
    ASSERT_EQ (deadEntry.size(), 1u);

    // A live window in a later process (a higher pid) ...
    Helper live ("presence-window", folder.get());
    ASSERT_TRUE (live.isStarted());
    auto entries = Tavorin::readEntries (registryIn (folder));
    ASSERT_EQ (entries.size(), 1u) << "its attach removed the dead entry";
    EXPECT_EQ (entries[0].pid, live.pid());

    // ... with the dead entry put back in front: the lower, dead pid does not count.
    entries.insert (entries.begin(), deadEntry[0]);
    ASSERT_TRUE (Tavorin::writeEntries (registryIn (folder), entries));
    if (deadPid < live.pid())
    {
        EXPECT_EQ (live.ownsHousekeeping(), 1);
    }

    // A live lower pid (init) does count.
    auto withInit = entries;
    withInit.insert (withInit.begin(), PresenceEntry { "00000000000000000000000000000001", 1, "elsewhere", "then" });
    ASSERT_TRUE (Tavorin::writeEntries (registryIn (folder), withInit));
    EXPECT_EQ (live.ownsHousekeeping(), 0);
    ASSERT_TRUE (Tavorin::writeEntries (registryIn (folder), entries));

    // The next attach drops the dead entry and names only the live one.
    AlertCapture alerts;
    auto record = PresenceRegistry::attach (folder.get());
    ASSERT_EQ (alerts.alerts().size(), 1u);
    EXPECT_TRUE (alerts.alerts()[0].message.contains ("in 1 other Tavorin instance(s)"));
    EXPECT_TRUE (alerts.alerts()[0].message.contains ("pid " + juce::String (live.pid()) + " on"));
    EXPECT_FALSE (alerts.alerts()[0].message.contains ("pid " + juce::String (deadPid) + " on"));
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { entries[1].instanceId, record->getInstanceId() }));
    record->detach();
}

TEST (PresenceRegistry, EntriesWithoutAUsablePidAreRemovedByTheNextAttach)
{
    TempFolder folder;
    ASSERT_TRUE (registryIn (folder).replaceWithText (R"({"entries": [
        {"instanceId": "a0", "pid": 0, "host": "h", "attachedAt": "t"},
        {"instanceId": "a1", "pid": -4, "host": "h", "attachedAt": "t"},
        {"instanceId": "a2", "host": "h", "attachedAt": "t"},
        {"instanceId": "a3", "pid": null},
        {"instanceId": "a4", "pid": "abc"},
        {"instanceId": "a5", "pid": 1e30},
        {"instanceId": "a6", "pid": 99999999999}
    ]})"));

    AlertCapture alerts;
    auto record = PresenceRegistry::attach (folder.get());
    EXPECT_TRUE (alerts.alerts().empty());
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() }));
    record->detach();
}

TEST (PresenceRegistry, ReadingKeepsOnlyElementsWithAnInstanceId)
{
    TempFolder folder;
    ASSERT_TRUE (registryIn (folder).replaceWithText (R"({"entries": [
        {"pid": 12, "host": "h", "attachedAt": "t"},
        {"instanceId": "", "pid": 13},
        7, "text", [], null,
        {"instanceId": "kept", "pid": "14", "host": null, "attachedAt": 5},
        {"instanceId": "also", "pid": 15.9}
    ]})"));

    const auto entries = Tavorin::readEntries (registryIn (folder));
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].instanceId, "kept");
    EXPECT_EQ (entries[0].pid, 14);
    EXPECT_EQ (entries[0].host, "");
    EXPECT_EQ (entries[0].attachedAt, "5");
    EXPECT_EQ (entries[1].instanceId, "also");
    EXPECT_EQ (entries[1].pid, 15);
}

TEST (PresenceRegistry, DamagedOrMisshapenRegistryReadsAsEmptyAndIsRewrittenOnAttach)
{
    const char* contents[] = { "garbage", "", "[]", "[{\"instanceId\": \"x\", \"pid\": 1}]", "\"entries\"", "{\"entries\": {}}",
                               "{\"entries\": 5}", "{\"other\": []}", "{\"entries\": [", "\xff\xfe\x00" };

    for (const auto* content : contents)
    {
        TempFolder folder;
        ASSERT_TRUE (registryIn (folder).replaceWithData (content, std::strlen (content)));
        EXPECT_TRUE (Tavorin::readEntries (registryIn (folder)).empty()) << content;

        AlertCapture alerts;
        auto record = PresenceRegistry::attach (folder.get());
        EXPECT_TRUE (alerts.alerts().empty()) << content;
        EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() })) << content;
        record->detach();
    }

    EXPECT_TRUE (Tavorin::readEntries (juce::File()).empty());
}

TEST (PresenceRegistry, ClosingTheLastWindowDeletesTheRegistryButNotTheLock)
{
    TempFolder folder;
    auto record = PresenceRegistry::attach (folder.get());
    ASSERT_TRUE ((folder / ".attached.lock").existsAsFile());
    EXPECT_EQ ((folder / ".attached.lock").getSize(), 0);

    const auto mask = ::umask (0);
    ::umask (mask);
    struct stat info {};
    ASSERT_EQ (::stat ((folder / ".attached.lock").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0644u & ~mask);

    record->detach();
    EXPECT_FALSE (registryIn (folder).exists());
    EXPECT_TRUE ((folder / ".attached.lock").existsAsFile());
    EXPECT_TRUE (record->ownsHousekeeping());
}

TEST (PresenceRegistry, DetachingAnEntryThatIsGoneWritesNothing)
{
    TempFolder folder;
    auto mine = PresenceRegistry::attach (folder.get());
    AlertCapture alerts;
    auto other = PresenceRegistry::attach (folder.get());

    // Someone removes this window's entry by hand.
    auto entries = Tavorin::readEntries (registryIn (folder));
    entries.erase (entries.begin());
    ASSERT_TRUE (Tavorin::writeEntries (registryIn (folder), entries));
    constexpr juce::int64 markMs = 1600000000123;
    ASSERT_TRUE (Tavorin::UserFolders::setModificationTimeMs (registryIn (folder), markMs));
    const auto before = bytesOf (registryIn (folder));

    mine->detach();
    EXPECT_EQ (bytesOf (registryIn (folder)), before);
    EXPECT_EQ (Tavorin::UserFolders::modificationTimeMs (registryIn (folder)), markMs);

    // Without its entry the window still owns housekeeping.
    EXPECT_TRUE (mine->ownsHousekeeping());
    other->detach();
    EXPECT_FALSE (registryIn (folder).exists());
}

TEST (PresenceRegistry, DetachLeavesOtherEntriesIncludingDeadOnes)
{
    TempFolder folder;
    auto mine = PresenceRegistry::attach (folder.get());
    auto entries = Tavorin::readEntries (registryIn (folder));
    const PresenceEntry dead { "deadbeefdeadbeefdeadbeefdeadbeef", 0, "", "long ago" };
    entries.insert (entries.begin(), dead);
    ASSERT_TRUE (Tavorin::writeEntries (registryIn (folder), entries));

    mine->detach();
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { dead.instanceId }));
}

TEST (PresenceRegistry, LowestLivePidOwnsHousekeepingUntilItEnds)
{
    TempFolder folder;
    Helper a ("presence-window", folder.get());
    Helper b ("presence-window", folder.get());
    ASSERT_TRUE (a.isStarted() && b.isStarted());
    ASSERT_GT (a.pid(), 0);
    ASSERT_GT (b.pid(), 0);

    auto& lower = a.pid() < b.pid() ? a : b;
    auto& higher = a.pid() < b.pid() ? b : a;
    EXPECT_EQ (lower.ownsHousekeeping(), 1);
    EXPECT_EQ (higher.ownsHousekeeping(), 0);

    // The lower one ends without detaching, as a crashed host would.
    lower.tell ("exit");
    ASSERT_TRUE (lower.finish());
    EXPECT_EQ (Tavorin::readEntries (registryIn (folder)).size(), 2u);
    EXPECT_EQ (higher.ownsHousekeeping(), 1);
}

TEST (PresenceRegistry, UnopenableLockFileLeavesTheRegistryWorkingWithoutIt)
{
    TempFolder folder;
    ASSERT_TRUE ((folder / ".attached.lock").createDirectory());
    EXPECT_FALSE (Tavorin::RegistryLock (folder.get()).isHeld());

    auto record = PresenceRegistry::attach (folder.get());
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() }));
    record->detach();
    EXPECT_FALSE (registryIn (folder).exists());
}

TEST (PresenceRegistry, LockFilePlantedAsASymlinkIsNotFollowed)
{
    TempFolder folder;
    const auto elsewhere = folder / "elsewhere/created-by-lock";
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder / ".attached.lock", true));

    EXPECT_FALSE (Tavorin::RegistryLock (folder.get()).isHeld());
    auto record = PresenceRegistry::attach (folder.get());
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() }));
    record->detach();
}

TEST (PresenceRegistry, FailedWritesAreLoggedAndTheWarningStillShows)
{
    TempFolder folder;
    auto first = PresenceRegistry::attach (folder.get());
    const auto before = bytesOf (registryIn (folder));
    // A directory where the temporary file belongs makes every write fail.
    ASSERT_TRUE ((folder / ".attached.json.tmp").createDirectory());

    AlertCapture alerts;
    std::unique_ptr<PresenceRegistry> second;
    {
        CapturedLog log;
        second = PresenceRegistry::attach (folder.get());
        EXPECT_EQ (log.lines(), juce::StringArray ("PresenceRegistry::attach: failed to write " + registryIn (folder).getFullPathName()));
    }
    EXPECT_EQ (alerts.alerts().size(), 1u);
    EXPECT_EQ (bytesOf (registryIn (folder)), before);

    // A detach that leaves other entries behind fails to write the same way.
    ASSERT_TRUE ((folder / ".attached.json.tmp").deleteRecursively());
    auto third = PresenceRegistry::attach (folder.get());
    const auto withThird = bytesOf (registryIn (folder));
    ASSERT_TRUE ((folder / ".attached.json.tmp").createDirectory());
    {
        CapturedLog log;
        first->detach();
        EXPECT_EQ (log.lines(), juce::StringArray ("PresenceRegistry::detach: failed to write " + registryIn (folder).getFullPathName()));
    }
    EXPECT_EQ (bytesOf (registryIn (folder)), withThird);
}

TEST (PresenceRegistry, WarningNamesEveryOtherEntryInOrder)
{
    const std::vector<PresenceEntry> others { { "a", 500, "studio-mac", "2026-01-02T03:04:05.678+01:00" },
                                              { "b", 700, "", "2026-01-02T03:04:06.000Z" } };
    EXPECT_EQ (PresenceRegistry::sharedFolderMessage (others),
               "This storage folder is also open in 2 other Tavorin instance(s):\n"
               "\n  - pid 500 on studio-mac (attached 2026-01-02T03:04:05.678+01:00)"
               "\n  - pid 700 on this host (attached 2026-01-02T03:04:06.000Z)"
               "\n\nChanges from either instance may overwrite the other. If both save the same file, the "
               "conflict-detection check (disk revision id) will refuse the second write and you'll see a "
               "save-conflict alert.");
}

TEST (PresenceRegistryThreads, AttachWaitsForALockHeldByAnotherProcess)
{
    TempFolder folder;
    Helper holder ("presence-hold-lock", folder.get());
    ASSERT_TRUE (holder.isStarted());
    ASSERT_EQ (holder.line(), "locked");

    std::atomic<bool> attached { false };
    std::unique_ptr<PresenceRegistry> record;
    std::thread window ([&]
    {
        record = PresenceRegistry::attach (folder.get());
        attached = true;
    });

    // However slow the machine, the attach cannot get past the lock.
    juce::Thread::sleep (300);
    EXPECT_FALSE (attached.load());
    EXPECT_FALSE (registryIn (folder).exists());

    holder.tell ("release");
    window.join();
    ASSERT_TRUE (attached.load());
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { record->getInstanceId() }));
    record->detach();
}

TEST (PresenceRegistry, ALockThatStaysTakenIsWaitedForOnlyAsLongAsAsked)
{
    TempFolder folder;
    auto first = PresenceRegistry::attach (folder.get());
    const auto before = bytesOf (registryIn (folder));
    const auto lockPath = (folder / PresenceRegistry::lockFileName).getFullPathName();

    Tavorin::FolderLock hung (folder / PresenceRegistry::lockFileName);
    ASSERT_TRUE (hung.isHeld());

    std::unique_ptr<PresenceRegistry> second;
    {
        CapturedLog log;
        second = PresenceRegistry::attach (folder.get(), 50);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (log.lines(), juce::StringArray ("PresenceRegistry::attach: the lock " + lockPath
                                                   + " stayed taken for 50 ms - this window is not listed in "
                                                   + registryIn (folder).getFullPathName()));
    }
    {
        CapturedLog log;
        first->detach (50);
        EXPECT_EQ (log.lines(), juce::StringArray ("PresenceRegistry::detach: the lock " + lockPath
                                                   + " stayed taken for 50 ms - this window's entry stays in "
                                                   + registryIn (folder).getFullPathName()));
    }
    EXPECT_EQ (bytesOf (registryIn (folder)), before);
}

TEST (PresenceRegistryThreads, HousekeepingThreadReadsWhileWindowsComeAndGo)
{
    TempFolder folder;
    AlertCapture alerts;
    auto window = PresenceRegistry::attach (folder.get());

    std::atomic<bool> stop { false };
    std::atomic<int> verdictsAgainst { 0 };
    std::atomic<int> reads { 0 };
    std::thread housekeeping ([&]
    {
        while (! stop)
        {
            // Every window here shares this process's pid, so every verdict is "owns".
            if (! window->ownsHousekeeping())
                ++verdictsAgainst;
            ++reads;
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        auto other = PresenceRegistry::attach (folder.get());
        other->detach();
    }
    while (reads < 10)
        std::this_thread::yield();
    stop = true;
    housekeeping.join();

    EXPECT_EQ (verdictsAgainst.load(), 0);
    EXPECT_EQ (idsIn (registryIn (folder)), (std::vector<juce::String> { window->getInstanceId() }));
    window->detach();
}
