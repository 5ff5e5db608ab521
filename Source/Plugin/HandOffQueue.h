// A queue of fixed size that any thread fills (the audio thread, host threads)
// and one thread at a time empties (the message thread), without locks and
// without allocating once it is built: D. Vyukov's bounded queue. The consumer
// moves an item out and leaves an empty one in its cell, so what an item owns
// (texts, lists) is freed on the consumer's thread, never on a producer's.
#pragma once

#include "HotLines.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tavorin
{
    template <typename Item>
    class HandOffQueue
    {
    public:
        // capacity is rounded up to a power of two; everything is allocated here.
        explicit HandOffQueue (std::size_t capacity)
        {
            std::size_t size = 2;
            while (size < capacity)
                size *= 2;

            mask = size - 1;
            cells.reset (new Cell[size]);

            for (std::size_t i = 0; i < size; ++i)
                cells[i].sequence.store (i, std::memory_order_relaxed);
        }

        HandOffQueue (const HandOffQueue&) = delete;
        HandOffQueue& operator= (const HandOffQueue&) = delete;

        std::size_t capacity() const noexcept { return mask + 1; }

        // Any thread. False, and nothing stored, when the queue is full. Item's
        // copy assignment into an empty item must not allocate or free.
        bool push (const Item& item) noexcept
        {
            auto position = tail.load (std::memory_order_relaxed);
            Cell* cell = nullptr;

            for (;;)
            {
                cell = &cells[position & mask];
                const auto sequence = cell->sequence.load (std::memory_order_acquire);
                const auto distance = (std::intptr_t) sequence - (std::intptr_t) position;

                if (distance == 0)
                {
                    if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                        break;
                }
                else if (distance < 0)
                {
                    return false;
                }
                else
                {
                    position = tail.load (std::memory_order_relaxed);
                }
            }

            cell->item = item;
            cell->sequence.store (position + 1, std::memory_order_release);
            return true;
        }

        // Any thread: asks for the cells of the next pushes to be brought into
        // this thread's cache (a hint; changes nothing).
        void prefetchNextPushes (std::size_t count) const noexcept
        {
            const auto first = tail.load (std::memory_order_relaxed) & mask;
            const auto before = std::min (count, mask + 1 - first);
            HotLines::prefetchRange (&cells[first], before * sizeof (Cell));
            HotLines::prefetchRange (&cells[0], std::min (count - before, first) * sizeof (Cell));
        }

        // The consumer. False when nothing is queued.
        bool pop (Item& out)
        {
            auto position = head.load (std::memory_order_relaxed);
            Cell* cell = nullptr;

            for (;;)
            {
                cell = &cells[position & mask];
                const auto sequence = cell->sequence.load (std::memory_order_acquire);
                const auto distance = (std::intptr_t) sequence - (std::intptr_t) (position + 1);

                if (distance == 0)
                {
                    if (head.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                        break;
                }
                else if (distance < 0)
                {
                    return false;
                }
                else
                {
                    position = head.load (std::memory_order_relaxed);
                }
            }

            out = std::move (cell->item);
            cell->item = Item {};
            cell->sequence.store (position + mask + 1, std::memory_order_release);
            return true;
        }

    private:
        // A line each: a producer filling one cell never takes the line of
        // the cell the consumer is emptying.
        struct alignas (64) Cell
        {
            std::atomic<std::size_t> sequence { 0 };
            Item item {};
        };

        std::unique_ptr<Cell[]> cells;
        std::size_t mask = 0;
        alignas (64) std::atomic<std::size_t> tail { 0 };
        alignas (64) std::atomic<std::size_t> head { 0 };
    };
}
