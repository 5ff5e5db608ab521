#include "LibraryFiles/WorkerThreads.h"

#include <gtest/gtest.h>

#include <system_error>

#include <atomic>
#include <condition_variable>
#include <vector>

TEST (WorkerThreads, StoppingCancelsRunningJobsAndJoinsThem)
{
    std::mutex lock;
    std::condition_variable changed;
    bool cancelled = false;
    std::atomic<int> started { 0 }, ended { 0 };

    {
        Tavorin::WorkerThreads threads;
        for (int i = 0; i < 3; ++i)
            threads.start (
                [&] {
                    ++started;
                    std::unique_lock<std::mutex> held (lock);
                    changed.wait (held, [&] { return cancelled; });
                    ++ended;
                },
                [&] {
                    const std::lock_guard<std::mutex> guard (lock);
                    cancelled = true;
                    changed.notify_all();
                });
        while (started.load() < 3)
            std::this_thread::yield();
    } // waits for every job, which ends only when cancelled

    EXPECT_EQ (ended.load(), 3);
}

TEST (WorkerThreads, EndedJobsAreJoinedByLaterStarts)
{
    Tavorin::WorkerThreads threads;
    std::atomic<int> runs { 0 };
    for (int i = 0; i < 50; ++i)
        threads.start ([&] { ++runs; }, nullptr);
    threads.stopAll();
    EXPECT_EQ (runs.load(), 50);

    threads.start ([&] { ++runs; }, nullptr);
    threads.stopAll();
    EXPECT_EQ (runs.load(), 51);
}

TEST (WorkerThreads, AThreadThatCannotBeMadeIsReportedAndTheJobDropped)
{
    bool ran = false;
    Tavorin::WorkerThreads threads ([] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE (threads.start ([&] { ran = true; }));
    EXPECT_FALSE (ran);
}

// Every job of a group runs at once, also when threads kept from earlier groups
// are busy with a group of their own that is waiting for this one.
TEST (WorkerThreadsThreads, RunTogetherRunsEveryJobAtOnceRoundAfterRound)
{
    constexpr int numJobs = 6, numRounds = 20;
    for (int round = 0; round < numRounds; ++round)
    {
        std::mutex lock;
        std::condition_variable changed;
        int arrived = 0, innerArrived = 0;
        const auto meet = [&] (int& count, int expected)
        {
            std::unique_lock<std::mutex> held (lock);
            ++count;
            changed.notify_all();
            return changed.wait_for (held, std::chrono::seconds (10), [&] { return count >= expected; });
        };

        std::atomic<int> met { 0 };
        std::vector<std::function<void()>> jobs;
        for (int i = 0; i < numJobs; ++i)
            jobs.emplace_back ([&, i]
            {
                if (i == numJobs - 1)
                {
                    // A group inside a job, whose jobs meet only with each other.
                    std::vector<std::function<void()>> inner (numJobs, [&] { met += meet (innerArrived, numJobs) ? 1 : 0; });
                    Tavorin::WorkerThreads::runTogether (inner);
                }
                met += meet (arrived, numJobs) ? 1 : 0;
            });
        Tavorin::WorkerThreads::runTogether (jobs);
        ASSERT_EQ (met.load(), 2 * numJobs) << "round " << round;
    }
}

// Every chunk runs once, whatever the number of threads asked for.
TEST (WorkerThreadsThreads, ForEachChunkRunsEveryChunkOnce)
{
    struct Case
    {
        size_t numChunks, numThreads;
    };
    for (const auto& c : { Case { 0, 4 }, Case { 1, 4 }, Case { 100, 0 }, Case { 100, 1 }, Case { 100, 6 }, Case { 3, 8 } })
    {
        std::vector<std::atomic<int>> runs (c.numChunks);
        Tavorin::WorkerThreads::forEachChunk (c.numChunks, c.numThreads, [&] (size_t i) { ++runs[i]; });
        for (size_t i = 0; i < c.numChunks; ++i)
            EXPECT_EQ (runs[i].load(), 1) << c.numChunks << " chunks on " << c.numThreads << " threads, chunk " << i;
    }
}
