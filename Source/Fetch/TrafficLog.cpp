#include "Fetch/TrafficLog.h"

#include <cstdio>

namespace Fetch
{
    juce::String toHex (const std::vector<uint8_t>& bytes, int32_t maxBytes)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        const auto shown = std::min<size_t> ((size_t) std::max<int32_t> (maxBytes, 0), bytes.size());
        if (shown == 0)
            return bytes.empty() ? juce::String() : juce::String (" ...");

        const bool cut = shown < bytes.size();
        std::vector<char> text (shown * 3 + (cut ? 4 : 0));
        char* out = text.data();
        for (size_t i = 0; i < shown; ++i)
        {
            if (i > 0)
                *out++ = ' ';
            *out++ = digits[bytes[i] >> 4];
            *out++ = digits[bytes[i] & 0x0f];
        }
        if (cut)
            for (const char c : { ' ', '.', '.', '.' })
                *out++ = c;

        return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (out));
    }

    TrafficLog::TrafficLog() : startMs (juce::Time::getMillisecondCounterHiRes()) {}

    juce::String TrafficLog::timeStamp (double elapsedMs)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%9.3f", elapsedMs / 1000.0);
        return text;
    }

    juce::String TrafficLog::now() const
    {
        return timeStamp (juce::Time::getMillisecondCounterHiRes() - startMs);
    }

    void TrafficLog::append (const juce::String& line)
    {
        std::lock_guard<std::mutex> guard (lock);
        if (lines.size() >= maxLines)
            ++linesLeftOut;
        else
            lines.add (line);
    }

    void TrafficLog::add (char direction, const std::vector<uint8_t>& message)
    {
        if (message.size() == 1 && message[0] >= 0xf8)
        {
            std::lock_guard<std::mutex> guard (lock);
            ++realtimeBytes;
            return;
        }

        int32_t limit = sentBytesShown;
        if (direction == '<')
        {
            std::lock_guard<std::mutex> guard (lock);
            limit = inboundMessages < firstReceivedShownInFull ? fullBytesShown : receivedBytesShown;
            ++inboundMessages;
        }

        // The line is built outside the lock; only the append takes it.
        juce::String line;
        const auto hex = toHex (message, limit);
        line.preallocateBytes ((size_t) hex.getNumBytesAsUTF8() + 40);
        line << now() << " s  " << juce::String::charToString ((juce::juce_wchar) (uint8_t) direction) << "  "
             << hex << "  (" << (int64_t) message.size() << " bytes)";
        append (line);
    }

    void TrafficLog::note (const juce::String& text)
    {
        append (now() + " s  #  " + text);
    }

    juce::String TrafficLog::text() const
    {
        std::lock_guard<std::mutex> guard (lock);
        auto result = lines.joinIntoString ("\n");
        if (linesLeftOut > 0)
            result << "\n(" << linesLeftOut << " more lines left out)";
        if (realtimeBytes > 0)
            result << "\n(" << realtimeBytes << " MIDI clock / active sensing bytes received, not listed)";
        return result;
    }
}
