// An exclusive advisory lock (flock) on one lock file of a storage folder, held
// for the object's lifetime; it excludes other processes and other locks of
// this process alike, because each object opens the file on its own.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin
{
    class FolderLock
    {
    public:
        // Blocks until the lock is held. When the lock file cannot be opened the
        // object holds nothing and the caller goes on without it.
        explicit FolderLock (const juce::File& lockFile);
        ~FolderLock();

        bool isHeld() const noexcept { return descriptor >= 0; }

        FolderLock (const FolderLock&) = delete;
        FolderLock& operator= (const FolderLock&) = delete;

    private:
        int descriptor = -1;
    };
}
