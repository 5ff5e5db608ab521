// The timed hex log of a read's SysEx traffic and notes, shown in the Get
// patches panel and put into problem reports. Bounded in lines and bytes.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace Fetch
{
    // Upper-case hex pairs separated by single spaces; " ..." when bytes
    // beyond maxBytes were left out.
    juce::String toHex (const std::vector<uint8_t>& bytes, int32_t maxBytes);

    class TrafficLog
    {
    public:
        static constexpr int32_t maxLines = 20000;
        static constexpr int32_t sentBytesShown = 512;
        static constexpr int32_t receivedBytesShown = 512;
        // The first replies of a read are the ones worth reading in full.
        static constexpr int32_t firstReceivedShownInFull = 16;
        static constexpr int32_t fullBytesShown = 65536;

        TrafficLog();

        // One message: '>' sent to the synth, '<' received. Single real-time
        // bytes (F8..FF) are only counted.
        void add (char direction, const std::vector<uint8_t>& message);

        // One note of the reader's own.
        void note (const juce::String& text);

        // The whole log with its trailer of counts, no newline at the end.
        juce::String text() const;

        // Seconds since the log started, 3 decimals, at least 9 characters.
        static juce::String timeStamp (double elapsedMs);

    private:
        juce::String now() const;
        void append (const juce::String& line);

        mutable std::mutex lock;
        juce::StringArray lines;
        const double startMs;
        int32_t linesLeftOut = 0;
        int32_t realtimeBytes = 0;
        int32_t inboundMessages = 0;
    };
}
