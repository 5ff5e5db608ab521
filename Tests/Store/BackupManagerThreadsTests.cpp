// Backups being made and removed while another window lists them.
#include "Store/BackupManager.h"
#include "Support/TempFolder.h"
#include "Store/BackupFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Tavorin::Testing::TempFolder;

TEST (BackupManagerThreads, AListingNeverShowsABackupStillBeingMade)
{
    TempFolder temp;
    const auto root = temp / "Tavorin Studio";
    Tavorin::Testing::writeLibrary (root, "a", 1, 2);

    std::atomic<bool> done { false };
    std::atomic<int> listings { 0 };
    juce::StringArray unmarked;

    std::thread lister ([&]
    {
        const BackupManager manager (root, 0);
        while (! done.load())
        {
            for (auto& info : manager.listBackups (BackupManager::Quick))
            {
                // Listed without details: either removed meanwhile (the name
                // may come back for a newer backup, marked or finished by then)
                // or a folder in the making seen before its marker.
                const auto& folder = info.folder;
                if (info.schemaVersion < 0 && folder.isDirectory()
                    && ! folder.getChildFile (BackupManager::inProgressMarkerName).exists()
                    && ! folder.getChildFile (BackupManager::metaFileName).exists())
                    unmarked.addIfNotAlreadyThere (info.name);
            }
            ++listings;
        }
    });

    // More than are kept: the oldest are removed on the way.
    int made = 0;
    for (int i = 0; i < 30; ++i)
        made += BackupManager (root, 0).createBackup (BackupManager::Offline, {}) != juce::File() ? 1 : 0;

    done = true;
    lister.join();

    EXPECT_EQ (made, 30);
    EXPECT_GT (listings.load(), 30);
    EXPECT_TRUE (unmarked.isEmpty()) << "listed before their marker: " << unmarked.joinIntoString (", ");
    EXPECT_EQ (BackupManager (root, 0).listBackups (BackupManager::Quick).size(), (size_t) BackupManager::retainedBackups);
    // Nothing made or removed on the way is left behind under a hidden name.
    EXPECT_EQ ((temp / "Tavorin Studio/backups").findChildFiles (juce::File::findDirectories, false, ".*").size(), 0);
}
