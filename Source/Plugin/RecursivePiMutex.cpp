#include "RecursivePiMutex.h"

namespace Tavorin
{
    RecursivePiMutex::RecursivePiMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        priorityInheritance = pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT) == 0;

        if (pthread_mutex_init (&mutex, &attributes) != 0)
        {
            // Keep a working lock even where the protocol is refused at init.
            pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_NONE);
            priorityInheritance = false;
            pthread_mutex_init (&mutex, &attributes);
        }

        pthread_mutexattr_destroy (&attributes);
    }

    RecursivePiMutex::~RecursivePiMutex()
    {
        pthread_mutex_destroy (&mutex);
    }

    void RecursivePiMutex::lock() noexcept       { pthread_mutex_lock (&mutex); }
    void RecursivePiMutex::unlock() noexcept     { pthread_mutex_unlock (&mutex); }
    bool RecursivePiMutex::try_lock() noexcept   { return pthread_mutex_trylock (&mutex) == 0; }
}
