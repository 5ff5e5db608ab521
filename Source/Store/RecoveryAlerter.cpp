#include "Store/RecoveryAlerter.h"

#include "Store/Alerts.h"

namespace
{
    constexpr const char* productName = "Tavorin";

    // Where a quarantined copy lies, as the user finds it from the storage folder.
    juce::String quarantineFolderShown (const juce::String& quarantinePath, const juce::File& storageFolder)
    {
        const auto quarantineFolder = juce::File (quarantinePath).getParentDirectory();
        if (storageFolder.getFullPathName().isNotEmpty() && quarantineFolder.isAChildOf (storageFolder))
            return quarantineFolder.getRelativePathFrom (storageFolder) + "/";
        return quarantineFolder.getFullPathName() + "/";
    }
}

RecoveryAlerter::RecoveryAlerter (DataStore& storeToWatch) : store (storeToWatch)
{
    // Alerts::show posts to the message thread when a report comes from another one.
    store.onSaveFailed = [] (const juce::String& message)
    {
        Tavorin::Alerts::show (saveFailedSubject, message, Tavorin::Alerts::Icon::warning);
    };

    store.onConflict = [] (const DataStore::Conflict& conflict)
    {
        Tavorin::Alerts::show (conflictSubject, conflictMessage (conflict), Tavorin::Alerts::Icon::warning);
    };
}

RecoveryAlerter::~RecoveryAlerter()
{
    store.onSaveFailed = nullptr;
    store.onConflict = nullptr;
}

void RecoveryAlerter::surfaceRecentRecoveries()
{
    if (store.recoveryEvents.empty())
        return;

    Tavorin::Alerts::show (recoveredSubject, recoveredMessage (store.recoveryEvents, store.folder),
                           Tavorin::Alerts::Icon::info);
    store.recoveryEvents.clear();
}

juce::String RecoveryAlerter::recoveredMessage (const std::vector<DataStore::RecoveryEvent>& events,
                                                const juce::File& storageFolder)
{
    // A recovery copies the damaged file aside (a missing file has nothing to copy);
    // name the folders that really hold the copies.
    juce::StringArray quarantineFolders;
    for (auto& event : events)
        if (event.quarantinePath.isNotEmpty())
            quarantineFolders.addIfNotAlreadyThere (quarantineFolderShown (event.quarantinePath, storageFolder));

    juce::String message;
    message << productName << " detected on-disk corruption and recovered " << (int) events.size()
            << " file(s) from your backup ring.";

    if (! quarantineFolders.isEmpty())
        message << " The corrupt originals were copied to " << quarantineFolders.joinIntoString (", ")
                << " inside your storage folder if you want to inspect them.";

    message << "\n";

    for (auto& event : events)
        message << "\n  - " << event.file << "  (from backup " << event.backupName << ")";

    return message;
}

juce::String RecoveryAlerter::conflictMessage (const DataStore::Conflict& conflict)
{
    juce::String message;
    message << "Another instance of " << productName << " saved changes to " << conflict.file
            << " after this one loaded (disk revision " << conflict.diskRevision << ", expected "
            << conflict.expectedRevision << "). Your local changes were NOT saved. Reload the "
            << "library to pick up the other instance's edits, then redo your changes.";
    return message;
}
