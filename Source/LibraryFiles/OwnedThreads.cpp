#include "OwnedThreads.h"

#include <exception>

namespace Tavorin
{
OwnedThreads::OwnedThreads()
    : OwnedThreads ([] (std::function<void()> body) { return std::thread (std::move (body)); })
{
}

OwnedThreads::OwnedThreads (ThreadMaker maker) : makeThread (std::move (maker)) {}

OwnedThreads::~OwnedThreads()
{
    std::vector<Entry> remaining;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        closed = true;
        remaining.swap (entries);
    }
    stopAndJoin (remaining);
}

void OwnedThreads::stopAndJoin (std::vector<Entry>& toEnd)
{
    for (auto& entry : toEnd)
        if (entry.stop != nullptr && ! entry.finished->load())
            entry.stop();
    for (auto& entry : toEnd)
        if (entry.thread.joinable())
            entry.thread.join();
}

bool OwnedThreads::start (Job job, Stop stop)
{
    std::vector<Entry> ended;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (auto it = entries.begin(); it != entries.end();)
        {
            if (it->finished->load())
            {
                ended.push_back (std::move (*it));
                it = entries.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    stopAndJoin (ended);

    // Made outside the lock: a failed creation only ends this start.
    Entry entry { {}, std::move (stop), std::make_shared<std::atomic<bool>> (false) };
    try
    {
        entry.thread = makeThread ([job = std::move (job), finished = entry.finished] {
            job();
            finished->store (true);
        });
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (! entry.thread.joinable())
        return false;

    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (! closed)
        {
            entries.push_back (std::move (entry));
            return true;
        }
    }

    // The owner is going: this job ends with it.
    std::vector<Entry> late;
    late.push_back (std::move (entry));
    stopAndJoin (late);
    return true;
}

OwnedThreads& OwnedThreads::process()
{
    static OwnedThreads threads;
    return threads;
}
}
