#include "MidiEngine.h"

#include "MidiBufferBytes.h"
#include "MidiWireLog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr int numMidiChannels = 16;
    constexpr size_t initialQueueCapacity = 256;

    // Halves away from zero, kept inside int.
    int roundAway (double value)
    {
        if (! std::isfinite (value))
            return 0;

        constexpr double limit = std::numeric_limits<int>::max() - 1;
        return (int) std::llround (std::clamp (value, -limit, limit));
    }

    int channelNibble (int channel)
    {
        return std::clamp (channel - 1, 0, numMidiChannels - 1);
    }
}

MidiEngine::MidiEngine()
{
    outgoing.reserve (initialQueueCapacity);
    audioQueue.reserve (initialQueueCapacity);
}

void MidiEngine::requestPreset (int bankMsb, int bankLsb, int program)
{
    Tavorin::ScopedPiLock lock (mutex);
    pendingPreset = { true, bankMsb, bankLsb, program };
}

void MidiEngine::requestResend()
{
    Tavorin::ScopedPiLock lock (mutex);
    resendRequested = true;
}

void MidiEngine::setChannel (int midiChannel)
{
    Tavorin::ScopedPiLock lock (mutex);
    channel = std::clamp (midiChannel, 1, numMidiChannels);
}

void MidiEngine::setProgramChangeDelayMs (int delayMs)
{
    Tavorin::ScopedPiLock lock (mutex);
    delaySamples = roundAway (sampleRate * std::max (0, delayMs) / 1000.0);
}

void MidiEngine::queue (juce::MidiMessage message)
{
    std::vector<juce::MidiMessage> written;

    {
        Tavorin::ScopedPiLock lock (mutex);
        std::swap (written, spent);
        outgoing.push_back (std::move (message));
    }
    // `written` frees the last block's messages here, outside the lock.
}

void MidiEngine::prepare (double newSampleRate)
{
    Tavorin::ScopedPiLock lock (mutex);
    const auto newRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRateHz;
    const auto delayMs = roundAway (delaySamples * 1000.0 / sampleRate);
    sampleRate = newRate;
    delaySamples = roundAway (newRate * delayMs / 1000.0);
}

MidiEngine::BlockTake MidiEngine::takeForBlock (int numSamples)
{
    BlockTake take;

    // The audio thread never waits: while another thread holds the lock (a
    // single store or append), this block takes nothing and the next one does.
    std::unique_lock<Tavorin::RecursivePiMutex> lock (mutex, std::try_to_lock);

    if (! lock.owns_lock())
        return take;

    if (pendingPreset.valid)
    {
        take.request = pendingPreset;
        lastSentPreset = pendingPreset;
        pendingPreset.valid = false;
    }
    else if (resendRequested && lastSentPreset.valid)
    {
        take.request = lastSentPreset;
        take.isResend = true;
    }

    resendRequested = false;
    take.channel = channel;
    take.delaySamples = delaySamples;
    take.sampleRate = sampleRate;

    // While a program change waits for its delay the queue waits too: the
    // program change would overwrite what went out before it (the values of
    // the version just chosen).
    const auto programChangeWaits = take.request.valid
                                  ? take.delaySamples + 1 >= numSamples
                                  : deferredProgramChange.pending && deferredProgramChange.countdownSamples >= numSamples;

    if (! outgoing.empty() && ! programChangeWaits)
    {
        // `spent` is empty whenever `outgoing` is not: hand the last block's
        // messages over, then take the queue. Swaps only, nothing allocated.
        std::swap (spent, audioQueue);
        std::swap (outgoing, audioQueue);
        take.tookQueue = true;
    }

    return take;
}

void MidiEngine::writeBlock (juce::MidiBuffer& midi, int numSamples, MidiWireLog* wireLog)
{
    if (numSamples < 1)
        return;

    const auto take = takeForBlock (numSamples);
    const auto lastSample = numSamples - 1;
    auto at = [lastSample] (int position) { return std::min (position, lastSample); };

    // At most bank select MSB and LSB and the program change, then the queue.
    std::array<juce::MidiMessage, 3> leading;
    std::array<int, 3> leadingAt {};
    size_t numLeading = 0;

    int next = 0;
    const bool bankThisBlock = take.request.valid;

    if (bankThisBlock)
    {
        deferredProgramChange = {};
        const auto status = 0xB0 + channelNibble (take.channel);
        leading[numLeading] = juce::MidiMessage (status, 0, take.request.bankMsb & 0x7F);
        leadingAt[numLeading++] = 0;
        leading[numLeading] = juce::MidiMessage (status, 32, take.request.bankLsb & 0x7F);
        leadingAt[numLeading++] = at (1);
        deferredProgramChange = { true, take.request.program, take.channel, take.delaySamples + 1 };

        if (wireLog != nullptr)
            wireLog->bankWritten (take.request, take.isResend, take.channel, take.delaySamples, take.sampleRate);

        next = 2;
    }

    if (deferredProgramChange.pending)
    {
        auto& deferred = deferredProgramChange;

        if (deferred.countdownSamples < numSamples)
        {
            const auto position = next < numSamples ? std::max (next, deferred.countdownSamples) : lastSample;
            leading[numLeading] = juce::MidiMessage (0xC0 + channelNibble (deferred.channel), deferred.program & 0x7F);
            leadingAt[numLeading++] = position;

            if (wireLog != nullptr)
                wireLog->programChangeFired (deferred.channel, deferred.program, position, bankThisBlock);

            next = position + 1;
            deferred = {};
        }
        else
        {
            deferred.countdownSamples -= numSamples;
        }
    }

    const auto numQueued = take.tookQueue ? audioQueue.size() : 0;

    if (numLeading == 0 && numQueued == 0)
        return;

    // Our messages are in sample order; each goes after the block's own events
    // at its sample, as MidiBuffer::addEvent would place it. One merge in the
    // block's own buffer instead of an insertion (a scan and a move of the
    // rest) per message: the block's events move to the end of the grown
    // buffer, and the merge writes from the front, never past what it still
    // has to read.
    auto fits = [] (const juce::MidiMessage& message)
    {
        const auto size = message.getRawDataSize();
        return size >= 1 && size <= std::numeric_limits<juce::uint16>::max();
    };

    int oursBytes = 0;

    for (size_t i = 0; i < numLeading; ++i)
        if (fits (leading[i]))
            oursBytes += MidiBufferBytes::headerSize + leading[i].getRawDataSize();

    for (size_t i = 0; i < numQueued; ++i)
        if (fits (audioQueue[i]))
            oursBytes += MidiBufferBytes::headerSize + audioQueue[i].getRawDataSize();

    if (oursBytes == 0)
        return;

    const auto incomingBytes = midi.data.size();
    // Grows only when the host's reserve is short of the block's output.
    midi.data.resize (incomingBytes + oursBytes);
    auto* const base = midi.data.getRawDataPointer();
    std::memmove (base + oursBytes, base, (size_t) incomingBytes);

    auto* out = base;
    const juce::uint8* incoming = base + oursBytes;
    const juce::uint8* const incomingEnd = base + oursBytes + incomingBytes;

    // The sample of the block's next own event; past every sample when none is left.
    auto sampleAhead = [&]
    {
        return incoming < incomingEnd ? MidiBufferBytes::sampleOf (incoming) : std::numeric_limits<int>::max();
    };
    auto ahead = sampleAhead();

    auto writeOurs = [&] (int sample, const juce::MidiMessage& message)
    {
        // The block's own events up to the sample are one run of bytes: moved whole.
        if (ahead <= sample)
        {
            const auto* runStart = incoming;

            do
            {
                incoming = MidiBufferBytes::next (incoming);
                ahead = sampleAhead();
            }
            while (ahead <= sample);

            std::memmove (out, runStart, (size_t) (incoming - runStart));
            out += incoming - runStart;
        }

        if (fits (message))
            out = MidiBufferBytes::write (out, sample, message.getRawData(), message.getRawDataSize());
    };

    for (size_t i = 0; i < numLeading; ++i)
        writeOurs (leadingAt[i], leading[i]);

    for (size_t i = 0; i < numQueued; ++i)
        writeOurs (at (next++), audioQueue[i]);

    // The rest is already in place.
    jassert (out == incoming);
}
