#include "LibraryFiles/WorkerThreads.h"

namespace Tavorin
{
WorkerThreads::~WorkerThreads()
{
    stopAll();
}

void WorkerThreads::start (std::function<void()> work, std::function<void()> cancel)
{
    auto finished = std::make_shared<std::atomic<bool>> (false);
    const std::lock_guard<std::mutex> guard (lock);

    // Threads of earlier jobs that have ended are joined here.
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it->finished->load())
        {
            it->thread.join();
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }

    std::thread thread ([work = std::move (work), finished] {
        work();
        finished->store (true);
    });
    entries.push_back ({ std::move (thread), std::move (cancel), std::move (finished) });
}

void WorkerThreads::stopAll()
{
    std::vector<Entry> running;
    {
        const std::lock_guard<std::mutex> guard (lock);
        running.swap (entries);
    }

    for (auto& entry : running)
        if (entry.cancel != nullptr)
            entry.cancel();
    for (auto& entry : running)
        entry.thread.join();
}
}
