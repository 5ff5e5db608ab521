#include "Log.h"

#include <atomic>
#include <mutex>

namespace Tavorin::Log
{
    namespace
    {
        std::atomic<bool> sinkInstalled { false };

        // Guards the sink pointer against removal while another thread writes.
        std::mutex& sinkMutex()
        {
            static std::mutex m;
            return m;
        }

        juce::Logger* currentSink = nullptr;
    }

    bool isOn() noexcept
    {
        return sinkInstalled.load (std::memory_order_relaxed);
    }

    void write (const juce::String& line)
    {
        std::scoped_lock lock (sinkMutex());

        // The sink is juce::Logger's current logger; without one the
        // framework writes to standard error.
        juce::Logger::writeToLog (line);
    }

    void installSink (juce::Logger* sink)
    {
        std::scoped_lock lock (sinkMutex());
        currentSink = sink;
        juce::Logger::setCurrentLogger (sink);
        sinkInstalled.store (sink != nullptr);
    }

    bool removeSink (const juce::Logger* sink)
    {
        std::scoped_lock lock (sinkMutex());

        if (sink == nullptr || currentSink != sink)
            return false;

        currentSink = nullptr;
        juce::Logger::setCurrentLogger (nullptr);
        sinkInstalled.store (false);
        return true;
    }
}
