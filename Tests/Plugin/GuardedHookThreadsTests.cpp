// The processor's hooks swapped on one thread while another calls them: a
// clear waits for a call in progress, and no call starts after it returned.
#include "Plugin/GuardedHook.h"
#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (GuardedHookThreads, NoCallRunsOnceTheClearHasReturned)
{
    Tavorin::GuardedHook hook;
    std::atomic<bool> stop { false };
    std::atomic<int> callsAfterClear { 0 }, calls { 0 };

    std::thread caller ([&]
    {
        while (! stop.load())
            hook();
    });

    for (int round = 0; round < 500; ++round)
    {
        // What the hook reads lives only as long as the installer keeps it.
        auto owner = std::make_unique<std::atomic<bool>> (false);
        hook = [state = owner.get(), &callsAfterClear, &calls]
        {
            if (state->load())
                ++callsAfterClear;
            ++calls;
        };
        // Clear only while the other thread is calling it.
        for (const auto before = calls.load(); calls.load() == before;)
            std::this_thread::yield();
        hook = nullptr;
        owner->store (true);
        owner.reset();
    }

    stop = true;
    caller.join();
    EXPECT_EQ (callsAfterClear.load(), 0);
    EXPECT_GT (calls.load(), 0);
    EXPECT_FALSE (hook);
}

TEST (GuardedHook, AHookMayClearItselfWhileItRuns)
{
    Tavorin::GuardedHook hook;
    int calls = 0;
    hook = [&] { ++calls; hook = nullptr; };
    hook();
    hook();
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (hook);
}

TEST (GuardedHookThreads, TheProcessorsHooksSwapWhileTheyAreRaisedEverywhere)
{
    TavorinAudioProcessor processor;
    std::atomic<bool> stop { false };
    std::thread raiser ([&]
    {
        while (! stop.load())
        {
            processor.raiseHook (TavorinAudioProcessor::Hook::versionsChanged);
            std::this_thread::yield();
        }
    });

    int ran = 0;
    for (int round = 0; round < 200; ++round)
    {
        processor.onVersionsChanged = [&] { ++ran; };
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        processor.onVersionsChanged = nullptr;
    }
    stop = true;
    raiser.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_GT (ran, 0);
}
