// The lock-free hand-off: several producers and one consumer at once, every
// item arrives once and in its producer's order; a full queue refuses.
#include "Plugin/HandOffQueue.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct Item
    {
        int producer = -1;
        int sequence = 0;
        juce::String text;   // owned text travels too
    };
}

TEST (HandOffQueueThreads, EveryItemOfEveryProducerArrivesOnceInItsOrder)
{
    constexpr int producers = 4;
    constexpr int itemsEach = 20000;
    Tavorin::HandOffQueue<Item> queue (64);

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&queue, p]
        {
            const juce::String text ("producer " + juce::String (p));
            for (int i = 0; i < itemsEach;)
                if (queue.push ({ p, i, text }))
                    ++i;
                else
                    std::this_thread::yield();
        });

    std::array<int, producers> next {};
    int received = 0, outOfOrder = 0;
    Item item;

    while (received < producers * itemsEach)
    {
        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }

        if (item.sequence != next[(size_t) item.producer]++ || item.text != "producer " + juce::String (item.producer))
            ++outOfOrder;
        ++received;
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfOrder, 0);
    EXPECT_FALSE (queue.pop (item)) << "nothing more than was pushed";
}

TEST (HandOffQueueThreads, AFullQueueRefusesAndTakesAgainOnceEmptied)
{
    Tavorin::HandOffQueue<Item> queue (3);
    ASSERT_EQ (queue.capacity(), 4u);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push ({ 0, i, "x" }));
    EXPECT_FALSE (queue.push ({ 0, 4, "x" }));

    Item item;
    ASSERT_TRUE (queue.pop (item));
    EXPECT_EQ (item.sequence, 0);
    EXPECT_TRUE (queue.push ({ 0, 4, "x" }));

    for (int expected : { 1, 2, 3, 4 })
    {
        ASSERT_TRUE (queue.pop (item));
        EXPECT_EQ (item.sequence, expected);
    }
    EXPECT_FALSE (queue.pop (item));
}
