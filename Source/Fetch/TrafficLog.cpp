#include "Fetch/TrafficLog.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Fetch
{
    namespace
    {
        size_t bytesShown (const std::vector<uint8_t>& bytes, int32_t maxBytes)
        {
            return std::min<size_t> ((size_t) std::max<int32_t> (maxBytes, 0), bytes.size());
        }

        // Characters of the hex text of the first `shown` bytes, with " ..." when cut.
        size_t hexLength (size_t shown, size_t total)
        {
            return (shown > 0 ? shown * 3 - 1 : 0) + (shown < total ? 4 : 0);
        }

        // " XX" for every byte value, padded to four so that one store writes a pair.
        struct HexTable
        {
            char entries[256][4];

            constexpr HexTable() : entries()
            {
                constexpr char digits[] = "0123456789ABCDEF";
                for (int b = 0; b < 256; ++b)
                {
                    entries[b][0] = ' ';
                    entries[b][1] = digits[b >> 4];
                    entries[b][2] = digits[b & 0x0f];
                    entries[b][3] = ' ';
                }
            }
        };
        constexpr HexTable hexTable;

        // Writes " XX" per shown byte and " ..." when cut; returns the end.
        // out needs room for hexLength() + 2: a leading space and one byte of slack.
        char* writeHex (const std::vector<uint8_t>& bytes, size_t shown, char* out)
        {
            const uint8_t* in = bytes.data();
            for (size_t i = 0; i < shown; ++i)
            {
                std::memcpy (out, hexTable.entries[in[i]], 4);
                out += 3;
            }
            if (shown < bytes.size())
            {
                std::memcpy (out, " ...", 4);
                out += 4;
            }
            return out;
        }

        juce::String fromAscii (const char* start, const char* end)
        {
            return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end));
        }
    }

    juce::String toHex (const std::vector<uint8_t>& bytes, int32_t maxBytes)
    {
        const auto shown = bytesShown (bytes, maxBytes);
        // One leading space is written and skipped, which keeps the loop plain.
        std::string text (hexLength (shown, bytes.size()) + 2, ' ');
        const auto end = writeHex (bytes, shown, text.data());
        return shown > 0 ? fromAscii (text.data() + 1, end) : fromAscii (text.data(), end);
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

        // The line is built outside the lock, in one buffer; only the append takes the lock.
        const auto shown = bytesShown (message, limit);
        const auto stamp = now();
        const auto length = std::to_string (message.size());
        const char directionText[] = { ' ', 's', ' ', ' ', direction, ' ' };

        // Reused per thread: the first replies of a read make up to 196 KB of text each.
        thread_local std::string line;
        line.resize ((size_t) stamp.getNumBytesAsUTF8() + sizeof (directionText) + 2 + hexLength (shown, message.size())
                     + 3 + length.size() + 7);
        char* out = line.data();
        auto put = [&out] (const char* text, size_t size) { std::memcpy (out, text, size); out += size; };

        put (stamp.toRawUTF8(), stamp.getNumBytesAsUTF8());
        put (directionText, sizeof (directionText));
        if (shown > 0)
            out = writeHex (message, shown, out);   // starts with the second space after the direction
        else
        {
            *out++ = ' ';
            out = writeHex (message, 0, out);
        }
        put ("  (", 3);
        put (length.data(), length.size());
        put (" bytes)", 7);
        append (fromAscii (line.data(), out));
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
