// The housekeeping of a storage folder within one process: of the windows of a
// process that share a folder, only the one holding the folder's claim runs
// the clean-up and backups, so two windows of one host never do both at once.
// The presence registry decides between processes; this decides inside one.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin
{
    class HousekeepingClaim
    {
    public:
        explicit HousekeepingClaim (const juce::File& storageFolder);
        // Lets the folder go, for the next window of the process that asks.
        ~HousekeepingClaim();

        HousekeepingClaim (const HousekeepingClaim&) = delete;
        HousekeepingClaim& operator= (const HousekeepingClaim&) = delete;

        // True when this object holds the folder's claim, taking it when no
        // other object of the process holds it. Any thread.
        bool holds();

        const juce::File& getFolder() const noexcept { return folder; }

    private:
        const juce::File folder;
    };
}
