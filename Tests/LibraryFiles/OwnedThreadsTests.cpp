#include "LibraryFiles/OwnedThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <system_error>

using Tavorin::OwnedThreads;

namespace
{
    // A job that runs until it is told to stop.
    struct Waiter
    {
        std::mutex lock;
        std::condition_variable wake;
        bool started = false, stopRequested = false, ended = false;

        void run()
        {
            std::unique_lock<std::mutex> held (lock);
            started = true;
            wake.notify_all();
            wake.wait (held, [this] { return stopRequested; });
            ended = true;
        }

        void stop()
        {
            const std::lock_guard<std::mutex> held (lock);
            stopRequested = true;
            wake.notify_all();
        }

        void waitUntilStarted()
        {
            std::unique_lock<std::mutex> held (lock);
            wake.wait (held, [this] { return started; });
        }
    };
}

TEST (OwnedThreadsThreads, TheOwnerStopsAndJoinsWhatStillRuns)
{
    Waiter first, second;
    {
        OwnedThreads threads;
        ASSERT_TRUE (threads.start ([&] { first.run(); }, [&] { first.stop(); }));
        ASSERT_TRUE (threads.start ([&] { second.run(); }, [&] { second.stop(); }));
        first.waitUntilStarted();
        second.waitUntilStarted();
    } // neither job would end without its stop

    EXPECT_TRUE (first.ended);
    EXPECT_TRUE (second.ended);
}

TEST (OwnedThreadsThreads, EndedJobsAreJoinedByTheNextStart)
{
    OwnedThreads threads;
    std::atomic<int> runs { 0 };
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (threads.start ([&] { ++runs; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (runs < 50 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ (runs, 50);
}

TEST (OwnedThreadsThreads, AThreadThatCannotBeMadeIsReportedAndTheJobDropped)
{
    bool ran = false;
    OwnedThreads threads ([] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE (threads.start ([&] { ran = true; }));
    EXPECT_FALSE (ran);
}
