// Several windows of one process sharing a storage folder, each store on its own
// thread, and the export's process-wide checksum cache under concurrent use.
#include "LibraryFiles/FolderLock.h"
#include "Store/LibraryExport.h"
#include "Store/StoreFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::QuietLog;
using Tavorin::Testing::readStore;
using Tavorin::Testing::revisionOnDisk;
using Tavorin::Testing::TempFolder;
using Tavorin::Testing::verdictOf;

namespace
{
    constexpr const char* packOfS1 = "synths/s1.json";

}

TEST (DataStoreThreads, TwoStoresSavingAtOnceNeverWriteOneRevisionTwice)
{
    constexpr int runMs = 1500;
    constexpr int numWindows = 2;
    QuietLog quiet;
    TempFolder folder;
    {
        DataStore first;
        first.folder = folder.get();
        addLoadedSynth (first, "s1", "First");
        first.categories.push_back ({ "c1", "Start", "ffe0604f" });
        first.saveAll();
    }

    std::mutex resultsLock;
    std::map<juce::String, std::map<int, int>> savedBy; // path -> revision -> how many saves wrote it
    std::atomic<int> unexpected { 0 }, saves { 0 }, misreads { 0 };

    auto window = [&] (int index)
    {
        const auto end = juce::Time::getMillisecondCounter() + runMs;
        for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
        {
            DataStore store;
            readStore (store, folder.get());
            // Files are replaced whole by rename and read whole: a read that finds less is a fault.
            if (store.categories.empty() || ! store.isLoaded ("s1"))
            {
                ++misreads;
                continue;
            }

            std::vector<juce::String> conflicted;
            store.onConflict = [&] (const DataStore::Conflict& c) { conflicted.push_back (c.file); };

            const auto marker = juce::String (index) + "-" + juce::String (i);
            store.synths.front().configurations.front().presets.front().name = marker;
            store.categories.front().name = marker;
            store.dirtySynthIds.insert ("s1");
            store.libraryDirty = true;
            store.saveAll();

            const std::scoped_lock lock (resultsLock);
            for (auto [path, dirty] : { std::pair<juce::String, bool> { packOfS1, store.dirtySynthIds.count ("s1") > 0 },
                                        std::pair<juce::String, bool> { "library.json", store.libraryDirty } })
            {
                if (! dirty)
                {
                    ++savedBy[path][store.knownRevision (path)];
                    ++saves;
                }
                else if (std::find (conflicted.begin(), conflicted.end(), path) == conflicted.end())
                    ++unexpected;
            }
        }
    };

    std::vector<std::thread> windows;
    for (int i = 0; i < numWindows; ++i)
        windows.emplace_back (window, i);
    for (auto& t : windows)
        t.join();

    EXPECT_EQ (unexpected.load(), 0);
    EXPECT_EQ (misreads.load(), 0);
    EXPECT_GT (saves.load(), 0);
    for (auto& [path, revisions] : savedBy)
    {
        for (auto& [revision, count] : revisions)
            EXPECT_EQ (count, 1) << path << " revision " << revision;
        EXPECT_EQ (revisionOnDisk (folder.get(), path), revisions.rbegin()->first) << path;
        EXPECT_EQ (verdictOf (folder / path), Tavorin::Integrity::verified) << path;
    }
}

TEST (DataStoreThreads, WindowsExportingAtOnceShareTheChecksumCache)
{
    constexpr int rounds = 40;
    QuietLog quiet;
    TempFolder folder;
    {
        DataStore writer;
        writer.folder = folder.get();
        for (auto* id : { "a", "b", "c" })
            addLoadedSynth (writer, id, id, 2, 8);
        writer.saveAll();
    }
    (folder / "patchdata/a").createDirectory();
    for (int i = 0; i < 8; ++i)
        (folder / ("patchdata/a/a-p0-" + juce::String (i) + ".syx")).replaceWithText ("F0 " + juce::String (i));

    std::atomic<int> emptyChecksums { 0 };
    auto window = [&]
    {
        DataStore store;
        readStore (store, folder.get());
        for (int r = 0; r < rounds; ++r)
        {
            LibraryExport::refreshAll (store);
            for (auto& synth : store.synths)
                LibraryExport::afterSynthSaved (store, synth.id);
            if (LibraryExport::cachedSha256Of (folder / "export/synths/a.json").isEmpty())
                ++emptyChecksums;
        }
    };

    std::vector<std::thread> windows;
    for (int i = 0; i < 4; ++i)
        windows.emplace_back (window);
    for (auto& t : windows)
        t.join();

    EXPECT_EQ (emptyChecksums.load(), 0);
    const auto manifest = juce::JSON::parse ((folder / "tavorin-library.json").loadFileAsString());
    ASSERT_EQ (manifest["synths"].getArray()->size(), 3);
    for (auto& entry : *manifest["synths"].getArray())
        EXPECT_EQ (entry["sha256"].toString(),
                   LibraryExport::sha256Of (folder.get().getChildFile (entry["export"].toString())));
}

TEST (DataStoreThreads, ASaveWaitsForThePeerThatHoldsTheSaveLock)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    addLoadedSynth (store, "s1", "First");

    auto peer = std::make_unique<Tavorin::FolderLock> (folder / DataStore::saveLockFileName);
    ASSERT_TRUE (peer->isHeld());
    std::thread releaser ([&]
    {
        juce::Thread::sleep (100);
        peer.reset();
    });

    store.saveAll();
    releaser.join();
    EXPECT_TRUE (store.dirtySynthIds.empty());
    EXPECT_EQ (revisionOnDisk (folder.get(), packOfS1), 1);
}
