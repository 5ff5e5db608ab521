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
        WorkerThreads() = default;
        ~WorkerThreads();

        // Runs work on a thread of its own. cancel, called from the stopping
        // thread while work may still run, makes work end soon.
        void start (std::function<void()> work, std::function<void()> cancel);

        // Cancels every running job and joins every thread; later starts still work.
        void stopAll();

        WorkerThreads (const WorkerThreads&) = delete;
        WorkerThreads& operator= (const WorkerThreads&) = delete;

    private:
        struct Entry
        {
            std::thread thread;
            std::function<void()> cancel;
            std::shared_ptr<std::atomic<bool>> finished;
        };

        std::mutex lock;
        std::vector<Entry> entries;
    };
}
