// One value that many threads read and one writer replaces as a whole. A reader
// never waits and never allocates (it only bumps a counter); the writer swaps
// in the new value and frees the old one once no reader can still hold it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace Tavorin
{
    template <typename T>
    class Published
    {
    public:
        explicit Published (std::unique_ptr<T> initial) : current (initial.release()) {}

        ~Published() { delete current.load(); }

        Published (const Published&) = delete;
        Published& operator= (const Published&) = delete;

        // Keeps the value it points at alive while it lives. Keep it short, and
        // never publish while holding one on the same thread.
        class Reader
        {
        public:
            Reader (Reader&& other) noexcept : value (other.value), counter (other.counter) { other.counter = nullptr; }
            Reader& operator= (Reader&&) = delete;
            ~Reader() { if (counter != nullptr) counter->fetch_sub (1, std::memory_order_release); }

            const T* get() const noexcept         { return value; }
            const T* operator->() const noexcept  { return value; }
            const T& operator*() const noexcept   { return *value; }

        private:
            friend class Published;
            Reader (const T* v, std::atomic<int>* c) noexcept : value (v), counter (c) {}

            const T* value;
            std::atomic<int>* counter;
        };

        Reader read() const noexcept
        {
            for (;;)
            {
                const auto e = epoch.load();
                auto& counter = readers[e & 1u];
                counter.fetch_add (1);

                // Counted under the epoch the writer will wait for.
                if (epoch.load() == e)
                    return Reader (current.load(), &counter);

                counter.fetch_sub (1);
            }
        }

        // Replaces the value; returns once the previous one is freed.
        void publish (std::unique_ptr<T> next)
        {
            std::scoped_lock lock (writerMutex);
            auto* previous = current.exchange (next.release());
            const auto e = epoch.fetch_add (1);

            while (readers[e & 1u].load() != 0)
                std::this_thread::yield();

            delete previous;
        }

    private:
        std::atomic<T*> current;
        mutable std::atomic<unsigned> epoch { 0 };
        mutable std::atomic<int> readers[2] {};
        std::mutex writerMutex;
    };
}
