// Threads for one-shot jobs that must not outlive the code they run: stopping
// the set (its destructor does, so a process-wide set stops when the process or
// the plug-in's library goes) cancels the jobs still running and joins them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavorin
{
    class WorkerThreads
    {
    public:
        // Makes the thread a job runs on; tests replace it to make creation fail.
        using ThreadMaker = std::function<std::thread (std::function<void()>)>;

        WorkerThreads();
        explicit WorkerThreads (ThreadMaker makeThread);
        ~WorkerThreads();

        // Runs work on a thread of its own. cancel, called from the stopping
        // thread while work may still run, makes work end soon. False, with the
        // work dropped unrun, when no thread could be made.
        bool start (std::function<void()> work, std::function<void()> cancel = {});

        // Cancels every running job and joins every thread; later starts still work.
        void stopAll();

        // Later starts make their threads with maker (null: the default); for tests.
        void setThreadMaker (ThreadMaker maker);

        // The set that lives as long as the process or the plug-in's library.
        static WorkerThreads& process();

        // The first job here, each other on a thread of its own (here, in order
        // after the first, when none can be made: a job may wait only for jobs
        // before it); returns when all have ended. The threads are kept for later
        // calls and stop with the process or the plug-in's library.
        static void runTogether (std::vector<std::function<void()>>& jobs);

        // work (i) for every i below numChunks, on up to numThreads threads at
        // once (this one among them) that each take the next chunk as they end
        // one: a thread held up by others on the machine holds up one chunk,
        // not a fixed share. Returns when every chunk has ended.
        static void forEachChunk (size_t numChunks, size_t numThreads, const std::function<void (size_t)>& work);

        WorkerThreads (const WorkerThreads&) = delete;
        WorkerThreads& operator= (const WorkerThreads&) = delete;

    private:
        struct Entry
        {
            std::thread thread;
            std::function<void()> cancel;
            std::shared_ptr<std::atomic<bool>> finished;
        };

        static void cancelAndJoin (std::vector<Entry>& entries);

        static ThreadMaker defaultMaker();

        std::mutex lock;
        ThreadMaker makeThread;     // guarded by lock
        std::vector<Entry> entries; // guarded by lock
    };
}
