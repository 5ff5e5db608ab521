#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"
#include "Store/StoreFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::revisionOnDisk;
using Tavorin::Testing::runMessageLoopUntil;
using Tavorin::Testing::TempFolder;
using Tavorin::Testing::verdictOf;

namespace
{
    // A window's first load: headers only, on its own thread, the result posted
    // to the message thread. The job shares the store with its owner.
    class LoadJob : public juce::Thread
    {
    public:
        LoadJob (std::shared_ptr<DataStore> storeToLoad, juce::File folderToLoad)
            : juce::Thread (DataStore::loadThreadName), store (std::move (storeToLoad)), folder (std::move (folderToLoad))
        {
        }

        ~LoadJob() override { stopThread (30000); }

        void run() override
        {
            const bool ok = store->loadFromFolder (folder, DataStore::LoadMode::HeadersOnly);
            juce::MessageManager::callAsync ([state = result, ok] { *state = ok ? 1 : 0; });
            store.reset();
        }

        std::shared_ptr<int> result = std::make_shared<int> (-1);

    private:
        std::shared_ptr<DataStore> store;
        juce::File folder;
    };

    // A library whose categories have no dot colours yet, so its load must save the index.
    void writeUncolouredLibrary (const juce::File& folder)
    {
        DataStore writer;
        writer.folder = folder;
        addLoadedSynth (writer, "s1", "One");
        writer.categories.push_back ({ "c1", "Bass", "" });
        writer.saveAll();
    }
}

TEST (DataStoreLoadThreads, TheSaveALoadNeedsIsMadeOnTheMessageThread)
{
    TempFolder folder;
    writeUncolouredLibrary (folder.get());

    auto store = std::make_shared<DataStore>();
    std::vector<bool> conflictsOnMessageThread;
    store->onConflict = [&] (const DataStore::Conflict& conflict)
    {
        conflictsOnMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        EXPECT_EQ (conflict.file, "library.json");
        EXPECT_EQ (conflict.expectedRevision, 1);
        EXPECT_EQ (conflict.diskRevision, 2);
    };

    LoadJob job (store, folder.get());
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (20000));

    // The load thread wrote nothing; another instance saves the index meanwhile.
    EXPECT_EQ (revisionOnDisk (folder.get(), "library.json"), 1);
    {
        DataStore other;
        Tavorin::Testing::readStore (other, folder.get());
        other.libraryDirty = true;
        ASSERT_TRUE (other.saveLibrary());
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return *job.result != -1; }));
    EXPECT_EQ (*job.result, 1);
    EXPECT_EQ (conflictsOnMessageThread, std::vector<bool> { true });
    EXPECT_TRUE (store->libraryDirty); // kept for a later save after a reload
}

TEST (DataStoreLoadThreads, AFirstLoadPromotesALegacyIndexFromTheMessageThread)
{
    TempFolder folder;
    writeUncolouredLibrary (folder.get());
    ASSERT_TRUE ((folder / "library.json").replaceWithText ("{\"synthIds\": [\"s1\"]}"));

    auto store = std::make_shared<DataStore>();
    LoadJob job (store, folder.get());
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (20000));
    EXPECT_EQ (verdictOf (folder / "library.json"), Tavorin::Integrity::plainJson);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return *job.result != -1; }));
    EXPECT_EQ (verdictOf (folder / "library.json"), Tavorin::Integrity::verified);
    EXPECT_FALSE (store->libraryDirty);
    EXPECT_TRUE (store->isLoaded ("s1"));
}

TEST (DataStoreLoadThreads, AStoreGoneBeforeItsPostedSaveRunsIsLeftAlone)
{
    TempFolder folder;
    writeUncolouredLibrary (folder.get());
    const auto before = (folder / "library.json").loadFileAsString();

    auto store = std::make_shared<DataStore>();
    LoadJob job (store, folder.get());
    store.reset(); // the window closed while the job ran: the job holds the last reference
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (20000));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return *job.result != -1; }));
    Tavorin::Testing::runMessageLoopFor (50);
    EXPECT_EQ ((folder / "library.json").loadFileAsString(), before);
}
