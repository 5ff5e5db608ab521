#include "LibraryFiles/WorkerThreads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>

namespace Tavorin
{
namespace
{
    // The jobs of a large read come in bursts a fraction of a millisecond
    // apart, and a thread woken from sleep took 0.1-0.4 ms to start: a thread
    // that has just ended a job, and the caller waiting for a group, first
    // watch for the next change for this long, giving way to other threads.
    constexpr auto watchTime = std::chrono::microseconds (500);

    using Clock = std::chrono::steady_clock;

    // Until value is (or, toBeZero false, is no longer) zero; false when the time was up first.
    bool watchFor (const std::atomic<size_t>& value, bool toBeZero, Clock::time_point until)
    {
        while ((value.load (std::memory_order_acquire) == 0) != toBeZero)
        {
            if (Clock::now() >= until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Threads that runTogether hands its jobs to and that then wait for the next
    // ones: during a large read, making a thread took a millisecond and more
    // each time. A job never waits for a parked thread: one is made when none is idle.
    class ParkedThreads
    {
    public:
        // Runs job on a thread (parked or new); false when none could be made
        // or the set is stopping.
        bool run (std::function<void()> job)
        {
            std::unique_lock<std::mutex> guard (lock);
            if (stopping)
                return false;
            if (idle > queue.size())
            {
                queue.push_back (std::move (job));
                queued.store (queue.size(), std::memory_order_release);
                if (sleeping > 0)
                    wake.notify_one();
                return true;
            }
            try
            {
                threads.emplace_back ([this, first = std::move (job)]() mutable { serve (std::move (first)); });
            }
            catch (const std::system_error&)
            {
                return false;
            }
            return true;
        }

        ~ParkedThreads()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            wake.notify_all();
            for (auto& thread : threads)
                thread.join();
        }

    private:
        void serve (std::function<void()> job)
        {
            for (;;)
            {
                job();
                job = nullptr;
                std::unique_lock<std::mutex> guard (lock);
                ++idle;
                for (const auto until = Clock::now() + watchTime; ! stopping && queue.empty();)
                {
                    guard.unlock();
                    const bool seen = watchFor (queued, false, until);
                    guard.lock();
                    if (! seen)
                        break;
                }
                ++sleeping;
                wake.wait (guard, [this] { return stopping || ! queue.empty(); });
                --sleeping;
                --idle;
                if (queue.empty())
                    return;
                job = std::move (queue.front());
                queue.pop_front();
                queued.store (queue.size(), std::memory_order_release);
            }
        }

        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue; // guarded by lock
        std::atomic<size_t> queued { 0 };        // queue's size, written under lock
        size_t idle = 0;                         // guarded by lock; waiting or sleeping
        size_t sleeping = 0;                     // guarded by lock
        bool stopping = false;                   // guarded by lock
        std::vector<std::thread> threads;        // guarded by lock
    };

    ParkedThreads& parkedThreads()
    {
        static ParkedThreads threads;
        return threads;
    }
}

WorkerThreads::ThreadMaker WorkerThreads::defaultMaker()
{
    return [] (std::function<void()> body) { return std::thread (std::move (body)); };
}

WorkerThreads::WorkerThreads() : WorkerThreads (defaultMaker()) {}

WorkerThreads::WorkerThreads (ThreadMaker maker) : makeThread (std::move (maker)) {}

void WorkerThreads::setThreadMaker (ThreadMaker maker)
{
    const std::lock_guard<std::mutex> guard (lock);
    makeThread = maker != nullptr ? std::move (maker) : defaultMaker();
}

WorkerThreads::~WorkerThreads()
{
    stopAll();
}

void WorkerThreads::cancelAndJoin (std::vector<Entry>& toEnd)
{
    for (auto& entry : toEnd)
        if (entry.cancel != nullptr && ! entry.finished->load())
            entry.cancel();
    for (auto& entry : toEnd)
        if (entry.thread.joinable())
            entry.thread.join();
}

bool WorkerThreads::start (std::function<void()> work, std::function<void()> cancel)
{
    // Threads of earlier jobs that have ended are joined here, outside the lock.
    std::vector<Entry> ended;
    ThreadMaker maker;
    {
        const std::lock_guard<std::mutex> guard (lock);
        maker = makeThread;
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
    cancelAndJoin (ended);

    // Made outside the lock too: a creation that fails only ends this start.
    Entry entry { {}, std::move (cancel), std::make_shared<std::atomic<bool>> (false) };
    try
    {
        entry.thread = maker ([work = std::move (work), finished = entry.finished] {
            work();
            finished->store (true);
        });
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (! entry.thread.joinable())
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    entries.push_back (std::move (entry));
    return true;
}

void WorkerThreads::stopAll()
{
    std::vector<Entry> running;
    {
        const std::lock_guard<std::mutex> guard (lock);
        running.swap (entries);
    }
    cancelAndJoin (running);
}

WorkerThreads& WorkerThreads::process()
{
    // The parked threads are made first, so that they stop after this set's
    // jobs, which may still hand them work while they are being stopped.
    parkedThreads();
    static WorkerThreads threads;
    return threads;
}

void WorkerThreads::forEachChunk (size_t numChunks, size_t numThreads, const std::function<void (size_t)>& work)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::function<void()>> jobs (std::max ((size_t) 1, std::min (numThreads, numChunks)), [&]
    {
        for (auto i = next.fetch_add (1); i < numChunks; i = next.fetch_add (1))
            work (i);
    });
    runTogether (jobs);
}

void WorkerThreads::runTogether (std::vector<std::function<void()>>& jobs)
{
    struct Ended
    {
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<size_t> left { 0 }; // written under lock
    } ended;

    std::vector<size_t> leftOver;
    for (size_t i = 1; i < jobs.size(); ++i)
    {
        {
            const std::lock_guard<std::mutex> guard (ended.lock);
            ++ended.left;
        }
        const bool started = parkedThreads().run ([&ended, &job = jobs[i]]
        {
            job();
            const std::lock_guard<std::mutex> guard (ended.lock);
            if (--ended.left == 0)
                ended.changed.notify_all();
        });
        if (! started)
        {
            const std::lock_guard<std::mutex> guard (ended.lock);
            --ended.left;
            leftOver.push_back (i);
        }
    }

    if (! jobs.empty())
        jobs.front()();
    for (auto i : leftOver)
        jobs[i]();

    // Watched first; the lock is taken either way, so that the last job has
    // let go of it before ended goes.
    watchFor (ended.left, true, Clock::now() + watchTime);
    std::unique_lock<std::mutex> guard (ended.lock);
    ended.changed.wait (guard, [&] { return ended.left == 0; });
}
}
