// One value that many threads read and one writer at a time replaces as a
// whole. A reader never waits and never allocates (it bumps a counter); the
// writer swaps in the new value and frees the old one once no reader can
// still hold it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tavorin
{
    namespace PublishedDetail
    {
        // Readers the current thread holds, of any published value: a thread
        // that publishes while holding one must not wait for itself.
        inline thread_local int readersHeldByThisThread = 0;

        // The value of the outermost reader this thread holds: a nested read
        // of the same object reuses it without counting (the audio thread reads
        // the tree several times per controller, each inside the first read).
        inline thread_local const void* heldOwner = nullptr;
        inline thread_local const void* heldValue = nullptr;
    }

    template <typename T>
    class Published
    {
    public:
        explicit Published (std::unique_ptr<T> initial) : current (initial.release()) {}

        ~Published() { delete current.load(); }

        Published (const Published&) = delete;
        Published& operator= (const Published&) = delete;

        // Keeps the value it points at alive while it lives; stays on the
        // thread that made it.
        class Reader
        {
        public:
            Reader (Reader&& other) noexcept
                : value (other.value), counter (other.counter), cacheOwner (other.cacheOwner)
            {
                other.counter = nullptr;
                other.cacheOwner = nullptr;
            }
            Reader& operator= (Reader&&) = delete;

            ~Reader()
            {
                if (counter != nullptr)
                {
                    if (cacheOwner != nullptr && PublishedDetail::heldOwner == cacheOwner)
                        PublishedDetail::heldOwner = nullptr;

                    counter->fetch_sub (1, std::memory_order_release);
                    --PublishedDetail::readersHeldByThisThread;
                }
            }

            const T* get() const noexcept         { return value; }
            const T* operator->() const noexcept  { return value; }
            const T& operator*() const noexcept   { return *value; }

        private:
            friend class Published;
            Reader (const T* v, std::atomic<int>* c, const void* owner) noexcept : value (v), counter (c), cacheOwner (owner)
            {
                if (counter != nullptr)
                    ++PublishedDetail::readersHeldByThisThread;
            }

            const T* value;
            std::atomic<int>* counter;
            const void* cacheOwner;   // set on the reader that filled this thread's cache
        };

        Reader read() const noexcept
        {
            if (PublishedDetail::heldOwner == this)
                return Reader (static_cast<const T*> (PublishedDetail::heldValue), nullptr, nullptr);

            for (;;)
            {
                const auto e = epoch.load();
                auto& counter = readers[e & 1u];
                counter.fetch_add (1);

                // Counted under the epoch the writer will wait for.
                if (epoch.load() == e)
                {
                    const auto* value = current.load();

                    if (PublishedDetail::heldOwner != nullptr)
                        return Reader (value, &counter, nullptr);

                    PublishedDetail::heldOwner = this;
                    PublishedDetail::heldValue = value;
                    return Reader (value, &counter, this);
                }

                counter.fetch_sub (1);
            }
        }

        // Replaces the value. The old one is freed before this returns, unless
        // this thread holds a reader itself: then it is freed by a later publish
        // or with this object.
        void publish (std::unique_ptr<T> next)
        {
            // Later reads on this thread see the new value.
            if (PublishedDetail::heldOwner == this)
                PublishedDetail::heldOwner = nullptr;

            std::scoped_lock lock (writerMutex);
            std::unique_ptr<T> previous (current.exchange (next.release()));

            if (PublishedDetail::readersHeldByThisThread > 0)
            {
                epoch.fetch_add (1);
                retired.push_back (std::move (previous));
                return;
            }

            waitForReadersOfTheCurrentEpoch();
            previous.reset();

            if (! retired.empty())
            {
                // Readers of those may have counted under either epoch.
                waitForReadersOfTheCurrentEpoch();
                retired.clear();
            }
        }

    private:
        void waitForReadersOfTheCurrentEpoch()
        {
            const auto e = epoch.fetch_add (1);

            while (readers[e & 1u].load() != 0)
                std::this_thread::yield();
        }

        std::atomic<T*> current;
        mutable std::atomic<unsigned> epoch { 0 };
        mutable std::atomic<int> readers[2] {};
        std::mutex writerMutex;
        std::vector<std::unique_ptr<T>> retired;
    };
}
