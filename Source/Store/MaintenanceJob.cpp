#include "Store/MaintenanceJob.h"

#include "LibraryFiles/Log.h"
#include "Store/BackupManager.h"

#include <juce_events/juce_events.h>

MaintenanceJob::MaintenanceJob (const juce::File& storageFolder, MismatchCallback mismatchCallback,
                                std::function<bool()> ownerTest, int delayMs)
    : juce::Thread (threadName),
      folder (storageFolder),
      onMismatches (std::move (mismatchCallback)),
      ownsHousekeeping (std::move (ownerTest)),
      startDelayMs (delayMs)
{
}

MaintenanceJob::~MaintenanceJob()
{
    if (! isThreadRunning())
        return;

    if (! stop (stopTimeoutMs))
    {
        Tavorin::Log::write ("TavorinStudio: MaintenanceJob did not exit within 3 s; waiting for it");
        waitForThreadToExit (-1);
    }
}

bool MaintenanceJob::stop (int timeoutMs)
{
    signalThreadShouldExit();
    notify();
    return waitForThreadToExit (timeoutMs);
}

void MaintenanceJob::run()
{
    for (int waitedMs = 0; waitedMs < startDelayMs; waitedMs += waitStepMs)
        if (threadShouldExit() || wait (juce::jmin (waitStepMs, startDelayMs - waitedMs)))
            return;

    if (threadShouldExit())
        return;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    if (! ownsHousekeeping || ownsHousekeeping())
    {
        if (const auto hold = duringPass)
            hold (folder);

        BackupManager backups (folder, BackupManager::automaticIntervalSeconds);
        backups.shouldStop = [this] { return threadShouldExit(); };

        backups.cleanupOrphans();
        if (threadShouldExit())
            return;

        backups.createBackup (BackupManager::Automatic, {});
        if (threadShouldExit())
            return;
    }
    else
    {
        Tavorin::Log::write (juce::String::fromUTF8 ("TavorinStudio: MaintenanceJob skipping cleanupOrphans/createBackup "
                                                     "\xe2\x80\x94 another instance owns this folder's housekeeping this "
                                                     "cycle."));
    }

    auto mismatches = Tavorin::SaveJournal (folder).checkRecent();
    if (mismatches.empty() || threadShouldExit())
        return;

    juce::MessageManager::callAsync ([callback = onMismatches, list = std::move (mismatches)]() mutable
                                     {
                                         if (callback)
                                             callback (std::move (list));
                                     });
}
