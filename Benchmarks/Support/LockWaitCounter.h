// Counts the mutexes the current thread takes, and how many of them it had to
// wait for because another thread held them, while a scope lives: the
// benchmark executable's pthread_mutex_lock tries the lock first and counts a
// wait when that fails. Every framework and project lock goes through it.
#pragma once

#include <cstddef>

namespace Tavorin::Bench
{
    struct LockCount
    {
        std::size_t locks = 0;
        std::size_t waits = 0;
    };

    // Counting is per thread and nests.
    class CountLocks
    {
    public:
        CountLocks();
        ~CountLocks();

        CountLocks (const CountLocks&) = delete;
        CountLocks& operator= (const CountLocks&) = delete;
    };

    // What this thread took inside CountLocks scopes so far.
    LockCount locksOnThisThread();
}
