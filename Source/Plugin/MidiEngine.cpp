#include "MidiEngine.h"

#include "MidiWireLog.h"

#include <algorithm>
#include <cmath>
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

MidiEngine::BlockTake MidiEngine::takeForBlock()
{
    BlockTake take;
    Tavorin::ScopedPiLock lock (mutex);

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

    if (! outgoing.empty())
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

    const auto take = takeForBlock();
    const auto lastSample = numSamples - 1;
    auto at = [lastSample] (int position) { return std::min (position, lastSample); };

    int next = 0;
    const bool bankThisBlock = take.request.valid;

    if (bankThisBlock)
    {
        deferredProgramChange = {};
        const auto status = 0xB0 + channelNibble (take.channel);
        midi.addEvent (juce::MidiMessage (status, 0, take.request.bankMsb & 0x7F), 0);
        midi.addEvent (juce::MidiMessage (status, 32, take.request.bankLsb & 0x7F), at (1));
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
            midi.addEvent (juce::MidiMessage (0xC0 + channelNibble (deferred.channel), deferred.program & 0x7F), position);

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

    if (take.tookQueue)
        for (const auto& message : audioQueue)
            midi.addEvent (message, at (next++));
}
