// Threads that belong to an owner instead of running detached: the owner's
// destructor asks every job still running to stop and joins its thread, so no
// job outlives the code it runs (the process-wide owner goes when the process
// or the plug-in's library does).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavorin
{
    class OwnedThreads
    {
    public:
        using Job = std::function<void()>;
        // Asks a running job to end soon; called on the owner's thread.
        using Stop = std::function<void()>;
        // Makes the thread a job runs on; tests replace it to make creation fail.
        using ThreadMaker = std::function<std::thread (std::function<void()>)>;

        OwnedThreads();
        explicit OwnedThreads (ThreadMaker makeThread);
        ~OwnedThreads();

        // Runs the job on a thread of its own. False, with the job dropped unrun,
        // when no thread could be made. Threads whose jobs have ended are joined here.
        bool start (Job job, Stop stop = {});

        // The owner of threads that live as long as the process or the library.
        static OwnedThreads& process();

        OwnedThreads (const OwnedThreads&) = delete;
        OwnedThreads& operator= (const OwnedThreads&) = delete;

    private:
        struct Entry
        {
            std::thread thread;
            Stop stop;
            std::shared_ptr<std::atomic<bool>> finished;
        };

        static void stopAndJoin (std::vector<Entry>& entries);

        const ThreadMaker makeThread;
        std::mutex mutex;
        std::vector<Entry> entries; // guarded by mutex
        bool closed = false;        // guarded by mutex
    };
}
