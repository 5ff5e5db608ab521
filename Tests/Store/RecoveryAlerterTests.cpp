#include "Store/RecoveryAlerter.h"

#include "Support/AlertCapture.h"
#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"
#include "Store/StoreFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using Tavorin::Alerts::Icon;
using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::AlertCapture;
using Tavorin::Testing::readStore;
using Tavorin::Testing::TempFolder;

namespace
{
    DataStore::RecoveryEvent eventFor (const TempFolder& folder, const juce::String& file, const juce::String& backup,
                                       const juce::String& quarantineFolder)
    {
        const auto quarantined = quarantineFolder.isEmpty()
                                     ? juce::String()
                                     : (folder / quarantineFolder).getChildFile (juce::File (file).getFileName()).getFullPathName();
        return { file, backup, "2026-12-26T03:15:00.000Z", quarantined };
    }
}

TEST (RecoveryAlerter, TwoRecoveredFilesGiveOneBoxOnce)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    store.recoveryEvents.push_back (eventFor (folder, "library.json", "2026-12-25-101500", ".quarantine-2026-12-26-031500"));
    store.recoveryEvents.push_back (eventFor (folder, "synths/s1.json", "2026-12-25-101500", ".quarantine-2026-12-26-031500"));

    AlertCapture alerts;
    RecoveryAlerter alerter (store);
    alerter.surfaceRecentRecoveries();
    alerter.surfaceRecentRecoveries();

    ASSERT_EQ (alerts.alerts().size(), 1u);
    EXPECT_EQ (alerts.alerts()[0].title, "Tavorin - recovered from backup");
    EXPECT_EQ (alerts.alerts()[0].icon, Icon::info);
    EXPECT_EQ (alerts.alerts()[0].message,
               "Tavorin detected on-disk corruption and recovered 2 file(s) from your backup ring. The corrupt "
               "originals were copied to .quarantine-2026-12-26-031500/ inside your storage folder if you want to "
               "inspect them.\n"
               "\n  - library.json  (from backup 2026-12-25-101500)"
               "\n  - synths/s1.json  (from backup 2026-12-25-101500)");
    EXPECT_TRUE (store.recoveryEvents.empty());
}

TEST (RecoveryAlerter, RecoveredTextNamesTheRealQuarantineFolders)
{
    TempFolder folder;
    struct Case
    {
        std::vector<juce::String> quarantineFolders; // one per event; empty = no copy was made
        juce::String expectedStart;
    };
    const Case cases[] = {
        { { ".quarantine-2026-12-26-031500", ".quarantine-2026-12-26-031501" },
          "Tavorin detected on-disk corruption and recovered 2 file(s) from your backup ring. The corrupt originals "
          "were copied to .quarantine-2026-12-26-031500/, .quarantine-2026-12-26-031501/ inside your storage folder "
          "if you want to inspect them.\n" },
        // A missing file has no original to copy aside.
        { { "" }, "Tavorin detected on-disk corruption and recovered 1 file(s) from your backup ring.\n" },
        { { "", ".quarantine-x" },
          "Tavorin detected on-disk corruption and recovered 2 file(s) from your backup ring. The corrupt originals "
          "were copied to .quarantine-x/ inside your storage folder if you want to inspect them.\n" },
    };

    for (auto& c : cases)
    {
        std::vector<DataStore::RecoveryEvent> events;
        for (auto& quarantine : c.quarantineFolders)
            events.push_back (eventFor (folder, "synths/a" + juce::String ((int) events.size()) + ".json", "b", quarantine));

        const auto message = RecoveryAlerter::recoveredMessage (events, folder.get());
        EXPECT_TRUE (message.startsWith (c.expectedStart)) << message;
        EXPECT_FALSE (message.contains ("<timestamp>"));
        EXPECT_FALSE (message.contains ("moved"));
    }
}

TEST (RecoveryAlerter, NoRecoveriesShowNothing)
{
    DataStore store;
    AlertCapture alerts;
    RecoveryAlerter alerter (store);
    alerter.surfaceRecentRecoveries();
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST (RecoveryAlerter, ReportsOfTheStoreBecomeBoxes)
{
    DataStore store;
    store.onConflict = [] (const DataStore::Conflict&) { FAIL() << "replaced by the alerter"; };
    AlertCapture alerts;
    RecoveryAlerter alerter (store);

    store.onSaveFailed ("Couldn't save library data - failed file(s): synths/a.json, library.json");
    store.onConflict ({ "library.json", 3, 4 });

    ASSERT_EQ (alerts.alerts().size(), 2u);
    EXPECT_EQ (alerts.alerts()[0].title, "Tavorin - couldn't save library");
    EXPECT_EQ (alerts.alerts()[0].message, "Couldn't save library data - failed file(s): synths/a.json, library.json");
    EXPECT_EQ (alerts.alerts()[0].icon, Icon::warning);
    EXPECT_EQ (alerts.alerts()[1].title, "Tavorin - save conflict");
    EXPECT_EQ (alerts.alerts()[1].icon, Icon::warning);
    EXPECT_EQ (alerts.alerts()[1].message,
               "Another instance of Tavorin saved changes to library.json after this one loaded (disk revision 4, "
               "expected 3). Your local changes were NOT saved. Reload the library to pick up the other instance's "
               "edits, then redo your changes.");
}

TEST (RecoveryAlerter, ConflictInsideSaveAllShowsTheConflictThenTheFailedSave)
{
    TempFolder folder;
    {
        DataStore writer;
        writer.folder = folder.get();
        addLoadedSynth (writer, "s1", "First");
        writer.saveAll();
    }

    DataStore first, second;
    readStore (first, folder.get());
    readStore (second, folder.get());
    first.dirtySynthIds.insert ("s1");
    first.saveAll();

    AlertCapture alerts;
    RecoveryAlerter alerter (second);
    second.dirtySynthIds.insert ("s1");
    second.saveAll();

    ASSERT_EQ (alerts.alerts().size(), 2u);
    EXPECT_EQ (alerts.alerts()[0].title, "Tavorin - save conflict");
    EXPECT_TRUE (alerts.alerts()[0].message.contains ("synths/s1.json after this one loaded (disk revision 2, expected 1)"));
    EXPECT_EQ (alerts.alerts()[1].message, "Couldn't save library data - failed file(s): synths/s1.json");
}

TEST (RecoveryAlerter, AStoreThatOutlivesTheAlerterShowsNoBox)
{
    TempFolder folder;
    DataStore store;
    store.folder = folder.get();
    store.synths.push_back (DataStore::stubFor ({ "stub", "Stub", "Acme" }));
    store.dirtySynthIds.insert ("stub");

    AlertCapture alerts;
    {
        RecoveryAlerter alerter (store);
    }
    EXPECT_FALSE (store.onSaveFailed);
    EXPECT_FALSE (store.onConflict);

    store.saveAll(); // the stub is refused
    EXPECT_TRUE (alerts.alerts().empty());
}

TEST (RecoveryAlerterThreads, AReportFromAnotherThreadReachesTheMessageThread)
{
    DataStore store;
    RecoveryAlerter alerter (store);

    // The sink runs on the message thread only; the worker never touches it.
    juce::StringArray titles;
    bool allOnMessageThread = true;
    Tavorin::Alerts::ScopedSink sink ([&] (const Tavorin::Alerts::Alert& alert)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        titles.add (alert.title);
    });

    // Copies of the callbacks: the store's members stay with the test thread.
    auto onConflict = store.onConflict;
    auto onSaveFailed = store.onSaveFailed;
    std::thread worker ([onConflict, onSaveFailed]
    {
        onConflict ({ "library.json", 1, 2 });
        onSaveFailed ("Couldn't save library data - failed file(s): library.json");
    });
    worker.join();

    ASSERT_TRUE (Tavorin::Testing::runMessageLoopUntil ([&] { return titles.size() == 2; }));
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_EQ (titles, juce::StringArray ({ "Tavorin - save conflict", "Tavorin - couldn't save library" }));
}
