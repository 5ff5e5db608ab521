// Tells the user, in non-blocking message boxes, about what happens to the
// library without an action of theirs: files a load put back from backups,
// saves that failed and saves refused because another instance saved first.
#pragma once

#include "Store/DataStore.h"

class RecoveryAlerter
{
public:
    static constexpr const char* recoveredSubject = "recovered from backup";
    static constexpr const char* saveFailedSubject = "couldn't save library";
    static constexpr const char* conflictSubject = "save conflict";

    // Becomes the store's only reporter of failed saves and conflicts.
    explicit RecoveryAlerter (DataStore& storeToWatch);
    // Clears both report callbacks: a store that outlives the window only logs.
    ~RecoveryAlerter();

    RecoveryAlerter (const RecoveryAlerter&) = delete;
    RecoveryAlerter& operator= (const RecoveryAlerter&) = delete;

    // Shows the files the last load recovered, once, then forgets them.
    void surfaceRecentRecoveries();

    // The recovered-files text: the count, where the damaged originals were
    // copied to (relative to the storage folder), and one line per file.
    static juce::String recoveredMessage (const std::vector<DataStore::RecoveryEvent>& events,
                                          const juce::File& storageFolder);

    static juce::String conflictMessage (const DataStore::Conflict& conflict);

    DataStore& store;
};
