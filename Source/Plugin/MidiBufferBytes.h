// A juce::MidiBuffer's bytes read and written in place, for the audio thread's
// loops: the buffer's iterator and addEvent are calls into the framework per
// event. The layout is the framework's: per event the sample (int32), the size
// (uint16), then the message's bytes, in sample order.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace MidiBufferBytes
{
    constexpr int headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    inline int sampleOf (const juce::uint8* event) noexcept
    {
        juce::int32 sample;
        std::memcpy (&sample, event, sizeof (sample));
        return sample;
    }

    inline int sizeOf (const juce::uint8* event) noexcept
    {
        juce::uint16 size;
        std::memcpy (&size, event + sizeof (juce::int32), sizeof (size));
        return size;
    }

    inline const juce::uint8* bytesOf (const juce::uint8* event) noexcept { return event + headerSize; }

    inline const juce::uint8* next (const juce::uint8* event) noexcept { return event + headerSize + sizeOf (event); }

    // Writes one event at `at` and returns the byte after it; size is 1 to 65535.
    inline juce::uint8* write (juce::uint8* at, int sample, const juce::uint8* bytes, int size) noexcept
    {
        const auto sample32 = (juce::int32) sample;
        const auto size16 = (juce::uint16) size;
        std::memcpy (at, &sample32, sizeof (sample32));
        std::memcpy (at + sizeof (sample32), &size16, sizeof (size16));
        auto* data = at + headerSize;

        // A short message, the usual kind, without a call.
        if (size <= 3)
        {
            data[0] = bytes[0];
            if (size > 1) data[1] = bytes[1];
            if (size > 2) data[2] = bytes[2];
        }
        else
        {
            std::memcpy (data, bytes, (size_t) size);
        }

        return data + size;
    }

    // Calls handler (sample, bytes, size) for each event, in buffer order.
    template <typename Handler>
    void forEach (const juce::MidiBuffer& midi, Handler&& handler)
    {
        const auto* end = midi.data.end();

        for (const auto* event = midi.data.begin(); event < end; event = next (event))
            handler (sampleOf (event), bytesOf (event), sizeOf (event));
    }
}
