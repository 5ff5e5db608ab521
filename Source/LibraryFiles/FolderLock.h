// An advisory lock (flock) on one lock file of a storage folder, exclusive or
// shared, held for the object's lifetime; it excludes other processes and other
// locks of this process alike, because each object opens the file on its own.
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin
{
    class FolderLock
    {
    public:
        static constexpr int waitForever = -1;

        enum class Mode { exclusive, shared };

        // Waits for the lock, at most timeoutMs unless waitForever (0 tries once).
        // The object holds nothing when the lock file cannot be opened
        // (couldOpen() false), when the time ran out first (timedOut() true), or
        // when the system refused the lock itself (lockFailed() true, e.g. ENOLCK
        // on a network file system). The flock goes through Durability's system
        // calls, which tests replace.
        explicit FolderLock (const juce::File& lockFile, int timeoutMs = waitForever, Mode mode = Mode::exclusive);
        ~FolderLock();

        bool isHeld() const noexcept { return held; }
        bool couldOpen() const noexcept { return descriptor >= 0; }
        // Another holder kept the lock for the whole wait.
        bool timedOut() const noexcept { return busy; }
        bool lockFailed() const noexcept { return couldOpen() && ! held && ! busy; }

        // Why the lock is not held, as one phrase for a log line ("" when held):
        // "could not be opened (...)", "stayed taken" or "could not be taken (...)".
        juce::String problem() const;

        FolderLock (const FolderLock&) = delete;
        FolderLock& operator= (const FolderLock&) = delete;

    private:
        int descriptor = -1;
        bool held = false;
        bool busy = false;
        int error = 0; // errno of the failed open or flock
    };
}
