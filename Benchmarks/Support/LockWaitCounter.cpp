#include "LockWaitCounter.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

namespace
{
    thread_local int countingDepth = 0;
    thread_local Tavorin::Bench::LockCount counted;

    using LockFunction = int (*) (pthread_mutex_t*);
    std::atomic<LockFunction> systemLock { nullptr };

    // The C library's own lock. While it is being looked up (the lookup locks
    // too) a lock spins on trylock instead.
    int lockBySystem (pthread_mutex_t* mutex)
    {
        static std::atomic<bool> lookingUp { false };
        auto function = systemLock.load();

        if (function == nullptr && ! lookingUp.exchange (true))
        {
            function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            systemLock = function;
        }

        if (function != nullptr)
            return function (mutex);

        int result;
        while ((result = pthread_mutex_trylock (mutex)) == EBUSY)
            sched_yield();
        return result;
    }
}

namespace Tavorin::Bench
{
    CountLocks::CountLocks()  { ++countingDepth; }
    CountLocks::~CountLocks() { --countingDepth; }

    LockCount locksOnThisThread() { return counted; }
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingDepth > 0)
    {
        ++counted.locks;

        if (pthread_mutex_trylock (mutex) == 0)
            return 0;

        ++counted.waits;
    }

    return lockBySystem (mutex);
}
