#include "Fetch/SysExFile.h"
#include "LibraryFiles/Durability.h"
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

namespace
{
using Bytes = std::vector<uint8_t>;
using Tavorin::Testing::TempFolder;

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Files left in the folder tree that are not among the expected ones.
juce::StringArray strayFiles (const juce::File& folder, const juce::StringArray& expected)
{
    juce::StringArray stray;
    for (auto& file : folder.findChildFiles (juce::File::findFiles, true))
        if (! expected.contains (file.getFileName()))
            stray.add (file.getFileName());
    return stray;
}

// Lets fsync fail on the calls whose 1-based numbers are listed.
Tavorin::Durability::SystemCalls failingFsync (std::shared_ptr<int> counter, std::vector<int> failing)
{
    auto calls = Tavorin::Durability::platformCalls();
    calls.fsync = [counter, failing] (int fd)
    {
        const int number = ++*counter;
        for (int f : failing)
            if (f == number)
            {
                errno = EIO;
                return -1;
            }
        return Tavorin::Durability::platformCalls().fsync (fd);
    };
    return calls;
}
}

TEST (SysExFile, PatchDataFileLiesUnderPatchdataSynthAndPreset)
{
    TempFolder temp;
    auto file = Fetch::patchDataFile (temp.get(), "synth1", "preset7");
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (file->getFullPathName(), temp.get().getFullPathName() + "/patchdata/synth1/preset7.syx");
}

TEST (SysExFile, PatchDataFileRefusesIdsThatLeaveTheirFolder)
{
    struct Case { const char* synthId; const char* presetId; };
    const Case cases[] = {
        { "..", "p" }, { "s", ".." }, { "a/b", "p" }, { "s", "a/b" }, { "s", "a\\b" },
        { "/etc", "p" }, { "s", "/tmp/x" }, { "~", "p" }, { "", "p" }, { "s", "" }, { ".", "p" },
    };

    TempFolder temp;
    for (auto& c : cases)
        EXPECT_FALSE (Fetch::patchDataFile (temp.get(), c.synthId, c.presetId).has_value())
            << c.synthId << " / " << c.presetId;
}

TEST (SysExFile, PatchDataFileNeedsAStorageFolder)
{
    // The empty file would put the folder at the root as "/patchdata".
    EXPECT_FALSE (Fetch::patchDataFile (juce::File(), "synth1", "preset7").has_value());
}

TEST (SysExFile, JoinMessagesPutsThemBackToBack)
{
    EXPECT_EQ (Fetch::joinMessages ({ { 0xF0, 0x01, 0xF7 }, { 0xF0, 0x02, 0x03, 0xF7 } }),
               (Bytes { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7 }));
    EXPECT_TRUE (Fetch::joinMessages ({}).empty());
}

TEST (SysExFile, EmptyListReplacesNothing)
{
    EXPECT_EQ (Fetch::writeFilesDurably ({}), 0);
}

TEST (SysExFile, WritesNewFilesAndReplacesOldOnesCreatingFolders)
{
    TempFolder temp;
    const auto existing = temp / "patchdata/s1/old.syx";
    writeBytes (existing, { 0xF0, 0x11, 0xF7 });
    const auto fresh = temp / "patchdata/s1/new.syx";

    const Bytes first { 0xF0, 0x43, 0x00, 0xF7 };
    const Bytes second (70000, 0x55);   // more than one output buffer
    EXPECT_EQ (Fetch::writeFilesDurably ({ { existing, first }, { fresh, second } }), 2);

    EXPECT_EQ (bytesOf (existing), first);
    EXPECT_EQ (bytesOf (fresh), second);
    EXPECT_TRUE (strayFiles (temp.get(), { "old.syx", "new.syx" }).isEmpty());
}

TEST (SysExFile, SecondPairForOneTargetWins)
{
    TempFolder temp;
    const auto target = temp / "patchdata/s/p.syx";
    EXPECT_EQ (Fetch::writeFilesDurably ({ { target, { 0xF0, 0x01, 0xF7 } }, { target, { 0xF0, 0x02, 0xF7 } } }), 2);
    EXPECT_EQ (bytesOf (target), (Bytes { 0xF0, 0x02, 0xF7 }));
    EXPECT_TRUE (strayFiles (temp.get(), { "p.syx" }).isEmpty());
}

TEST (SysExFile, PairsThatAllFailLeaveNoTemporaryFile)
{
    TempFolder temp;
    // A file where the folder should be: the folder cannot be made.
    writeBytes (temp / "patchdata", { 1 });
    EXPECT_EQ (Fetch::writeFilesDurably ({ { temp / "patchdata/s/a.syx", { 0xF0, 0xF7 } },
                                           { temp / "patchdata/s/b.syx", { 0xF0, 0xF7 } } }),
               0);
    EXPECT_TRUE (strayFiles (temp.get(), { "patchdata" }).isEmpty());
}

TEST (SysExFile, PairWhoseFlushFailsIsLeftOutAndTheOthersGoOn)
{
    TempFolder temp;
    const auto a = temp / "patchdata/s/a.syx";
    const auto b = temp / "patchdata/s/b.syx";
    writeBytes (a, { 0xF0, 0x0A, 0xF7 });

    auto counter = std::make_shared<int> (0);
    {
        Tavorin::Durability::ScopedSystemCalls calls (failingFsync (counter, { 1 }));
        EXPECT_EQ (Fetch::writeFilesDurably ({ { a, { 0xF0, 0x01, 0xF7 } }, { b, { 0xF0, 0x02, 0xF7 } } }), 1);
    }
    EXPECT_EQ (bytesOf (a), (Bytes { 0xF0, 0x0A, 0xF7 }));
    EXPECT_EQ (bytesOf (b), (Bytes { 0xF0, 0x02, 0xF7 }));
    EXPECT_TRUE (strayFiles (temp.get(), { "a.syx", "b.syx" }).isEmpty());
}

TEST (SysExFile, FailedFullFlushReplacesNothing)
{
    TempFolder temp;
    const auto a = temp / "patchdata/s/a.syx";
    const auto b = temp / "patchdata/s/b.syx";
    writeBytes (a, { 0xF0, 0x0A, 0xF7 });

    auto counter = std::make_shared<int> (0);
    {
        // Two per-file flushes succeed; the full flush of the last file (and
        // its fsync fallback) fails.
        auto calls = failingFsync (counter, { 3 });
        calls.fullFsync = [] (int) { errno = EIO; return -1; };
        Tavorin::Durability::ScopedSystemCalls scoped (calls);
        EXPECT_EQ (Fetch::writeFilesDurably ({ { a, { 0xF0, 0x01, 0xF7 } }, { b, { 0xF0, 0x02, 0xF7 } } }), 0);
    }
    EXPECT_EQ (bytesOf (a), (Bytes { 0xF0, 0x0A, 0xF7 }));
    EXPECT_FALSE (b.exists());
    EXPECT_TRUE (strayFiles (temp.get(), { "a.syx" }).isEmpty());
}

// A writer killed at any moment leaves every target with one whole generation.
namespace
{
constexpr int crashTargets = 4;
constexpr size_t crashFileBytes = 400000;
constexpr int crashRounds = 10;

Bytes crashContent (int target, int generation)
{
    Bytes bytes (crashFileBytes, (uint8_t) ((generation + target) % 0x70));
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// The generation a target holds, -1 for partial or mixed content.
int crashGeneration (int target, const Bytes& bytes)
{
    if (bytes.size() != crashFileBytes || bytes.front() != 0xF0 || bytes.back() != 0xF7)
        return -1;
    const auto fill = bytes[1];
    for (size_t i = 1; i + 1 < bytes.size(); ++i)
        if (bytes[i] != fill)
            return -1;
    return ((int) fill - target + 0x70) % 0x70;
}

juce::File crashTarget (const juce::File& folder, int target)
{
    return folder.getChildFile ("patchdata/synth/p" + juce::String (target) + ".syx");
}
}

TAVORIN_TEST_CHILD ("fetch-syx-rewriter")
{
    juce::File folder (args[0]);
    // Stops once the test's folder is gone, so a writer the test never killed cannot linger.
    for (int generation = 1; folder.isDirectory(); ++generation)
    {
        std::vector<Fetch::FileContent> files;
        for (int t = 0; t < crashTargets; ++t)
            files.push_back ({ crashTarget (folder, t), crashContent (t, generation) });
        if (Fetch::writeFilesDurably (files) != crashTargets)
            return 1;
        folder.getChildFile ("generation").replaceWithText (juce::String (generation));
    }
    return 2;
}

TEST (SysExFileCrash, KilledWriterLeavesEveryTargetOldOrComplete)
{
    TempFolder temp;
    std::vector<Fetch::FileContent> first;
    for (int t = 0; t < crashTargets; ++t)
        first.push_back ({ crashTarget (temp.get(), t), crashContent (t, 0) });
    const auto startMs = juce::Time::getMillisecondCounter();
    ASSERT_EQ (Fetch::writeFilesDurably (first), crashTargets);
    const auto writeMs = (int) (juce::Time::getMillisecondCounter() - startMs);

    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> killAfterMs (0, 2 * writeMs + 10);
    const auto marker = temp / "generation";

    for (int round = 0; round < crashRounds; ++round)
    {
        marker.deleteFile();
        juce::ChildProcess writer;
        Tavorin::Testing::KillOnExit killOnExit { writer };

        ASSERT_TRUE (writer.start (Tavorin::Testing::childCommand ("fetch-syx-rewriter", { temp.get().getFullPathName() }), 0));
        // One whole set written first, so every round also replaces files before the kill.
        for (int waitedMs = 0; ! marker.existsAsFile(); waitedMs += 5)
        {
            ASSERT_LT (waitedMs, 60000) << "the writer wrote nothing in round " << round;
            ASSERT_TRUE (writer.isRunning()) << "the writer stopped by itself in round " << round;
            juce::Thread::sleep (5);
        }

        juce::Thread::sleep (killAfterMs (random));
        ASSERT_TRUE (writer.isRunning()) << "the writer stopped by itself in round " << round;
        writer.kill();   // SIGKILL
        writer.waitForProcessToFinish (10000);

        for (int t = 0; t < crashTargets; ++t)
            EXPECT_GE (crashGeneration (t, bytesOf (crashTarget (temp.get(), t))), 0)
                << "target " << t << " is partial in round " << round;

        // Temporary files of the interrupted set may stay; they never replace a target.
        for (auto& leftover : temp.get().getChildFile ("patchdata/synth").findChildFiles (juce::File::findFiles, false, "*_temp*"))
            leftover.deleteFile();
    }
}
