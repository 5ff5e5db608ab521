// A recursive mutex with priority inheritance, for locks that the audio
// thread takes: a low-priority holder is raised to the waiter's priority, so
// the audio thread never waits behind a preempted message thread.
#pragma once

#include <mutex>
#include <pthread.h>

namespace Tavorin
{
    class RecursivePiMutex
    {
    public:
        RecursivePiMutex() noexcept;
        ~RecursivePiMutex();

        RecursivePiMutex (const RecursivePiMutex&) = delete;
        RecursivePiMutex& operator= (const RecursivePiMutex&) = delete;

        // BasicLockable / Lockable, so std::scoped_lock and std::unique_lock work.
        void lock() noexcept;
        void unlock() noexcept;
        bool try_lock() noexcept;

        // True when the mutex got both attributes (a platform without priority
        // inheritance falls back to a plain recursive mutex).
        bool inheritsPriority() const noexcept { return priorityInheritance; }

    private:
        pthread_mutex_t mutex;
        bool priorityInheritance = false;
    };

    using ScopedPiLock = std::scoped_lock<RecursivePiMutex>;
}
