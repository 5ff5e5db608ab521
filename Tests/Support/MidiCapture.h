// Test helpers for MIDI buffers and log lines: the events of a buffer as
// (sample, bytes) records, and a log sink that keeps the lines written to it.
#pragma once

#include "LibraryFiles/Log.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <vector>

namespace Tavorin::Testing
{
    struct TimedBytes
    {
        int sample = 0;
        std::vector<uint8_t> bytes;

        bool operator== (const TimedBytes& other) const { return sample == other.sample && bytes == other.bytes; }
    };

    inline std::vector<TimedBytes> eventsOf (const juce::MidiBuffer& midi)
    {
        std::vector<TimedBytes> events;

        for (const auto metadata : midi)
            events.push_back ({ metadata.samplePosition,
                                std::vector<uint8_t> (metadata.data, metadata.data + metadata.numBytes) });

        return events;
    }

    inline std::ostream& operator<< (std::ostream& os, const TimedBytes& e)
    {
        os << "@" << e.sample << " [";
        for (auto b : e.bytes)
            os << " " << juce::String::toHexString ((int) b).paddedLeft ('0', 2);
        return os << " ]";
    }

    // Installed as the process's log sink for the length of a scope.
    class CapturedLog : public juce::Logger
    {
    public:
        CapturedLog()  { Tavorin::Log::installSink (this); }
        ~CapturedLog() override { Tavorin::Log::removeSink (this); }

        juce::StringArray lines() const
        {
            std::scoped_lock lock (mutex);
            return captured;
        }

    protected:
        void logMessage (const juce::String& message) override
        {
            std::scoped_lock lock (mutex);
            captured.add (message);
        }

    private:
        mutable std::mutex mutex;
        juce::StringArray captured;
    };
}
