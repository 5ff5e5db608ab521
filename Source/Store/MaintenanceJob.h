// One window's housekeeping pass over its storage folder, on its own thread a
// few seconds after the library has loaded: settle an interrupted restore and
// make an automatic backup (only in the instance that owns the folder's
// housekeeping), then check the save journal and hand mismatches to the window.
#pragma once

#include "LibraryFiles/SaveJournal.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class MaintenanceJob : public juce::Thread
{
public:
    using MismatchCallback = std::function<void (std::vector<Tavorin::SaveJournal::Mismatch>)>;

    static constexpr const char* threadName = "TavorinStudio-MaintenanceJob";
    // Keeps the pass off the window's load and first drawing.
    static constexpr int defaultStartDelayMs = 4000;
    static constexpr int stopTimeoutMs = 3000;
    // Granularity of the start delay, so a stop request is seen even without a wake-up.
    static constexpr int waitStepMs = 50;

    // The thread is not started here. onMismatches runs on the message thread, at
    // most once, with a non-empty list; an empty ownsHousekeeping counts as owner.
    MaintenanceJob (const juce::File& storageFolder, MismatchCallback onMismatches,
                    std::function<bool()> ownsHousekeeping, int startDelayMs = defaultStartDelayMs);

    // Asks the pass to stop and waits for it. The pass checks between files, so
    // it ends well within stopTimeoutMs; it is never killed, since a thread killed
    // inside a copy or a lock leaves both in a state nobody can repair.
    ~MaintenanceJob() override;

    // Asks the pass to stop and waits up to timeoutMs: true once it has ended.
    // A pass still copying keeps running; its owner may hand it on.
    bool stop (int timeoutMs);

    void run() override;

    // Called on the job's thread as a pass that owns the housekeeping begins:
    // tests hold a pass here to close its window in the middle of it.
    static inline std::function<void (const juce::File&)> duringPass;

    const juce::File folder;
    const MismatchCallback onMismatches;
    const std::function<bool()> ownsHousekeeping;

private:
    const int startDelayMs;
};
