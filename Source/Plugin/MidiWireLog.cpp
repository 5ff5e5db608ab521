#include "MidiWireLog.h"

#include "LibraryFiles/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::String hex (int value)   { return juce::String::toHexString (value); }
    juce::String hex2 (int value)  { return hex (value).paddedLeft ('0', 2); }
}

MidiWireLog::MidiWireLog()
{
    startTimer (drainIntervalMs);
}

MidiWireLog::~MidiWireLog()
{
    stopTimer();
}

void MidiWireLog::bankWritten (const MidiEngine::PresetRequest& request, bool isResend,
                               int channel, int delaySamples, double sampleRate) noexcept
{
    // With logging off no entry is made (its texts cost a block's time).
    if (! Tavorin::Log::isOn())
        return;

    Entry entry;
    entry.isResend = isResend;
    entry.channel = channel;
    entry.bankMsb = request.bankMsb;
    entry.bankLsb = request.bankLsb;
    entry.program = request.program;
    entry.delaySamples = delaySamples;
    entry.sampleRate = sampleRate;
    push (entry);
}

void MidiWireLog::programChangeFired (int channel, int program, int offsetInBlock, bool sameBlockAsBank) noexcept
{
    if (! Tavorin::Log::isOn())
        return;

    Entry entry;
    entry.kind = Entry::fired;
    entry.channel = channel;
    entry.program = program;
    entry.offsetInBlock = offsetInBlock;
    entry.sameBlockAsBank = sameBlockAsBank;
    push (entry);
}

void MidiWireLog::shadowSkipped (const juce::String& paramId, int value) noexcept
{
    if (! Tavorin::Log::isOn())
        return;

    Entry entry;
    entry.kind = Entry::shadowSkip;
    entry.paramId = paramId;
    entry.value = value;
    push (entry);
}

void MidiWireLog::bridgeLine (const Parameters::ParameterMidiBridge::LogLine& line) noexcept
{
    if (! Tavorin::Log::isOn())
        return;

    Entry entry;
    entry.kind = Entry::bridge;
    entry.bridgeLine = line;
    push (entry);
}

void MidiWireLog::push (const Entry& entry) noexcept
{
    if (! Tavorin::Log::isOn())
        return;

    entries.push (entry);
}

void MidiWireLog::drain()
{
    Entry entry;

    while (entries.pop (entry))
        Tavorin::Log::write (lineFor (entry));
}

juce::String MidiWireLog::lineFor (const Entry& entry)
{
    switch (entry.kind)
    {
        case Entry::fired:
            return firedLine (entry.channel, entry.program, entry.offsetInBlock, entry.sameBlockAsBank);
        case Entry::shadowSkip:
            return shadowSkipLine (entry.paramId, entry.value);
        case Entry::bridge:
            return Parameters::ParameterMidiBridge::lineFor (entry.bridgeLine);
        case Entry::bank:
            break;
    }

    return bankLine ({ true, entry.bankMsb, entry.bankLsb, entry.program }, entry.isResend,
                     entry.channel, entry.delaySamples, entry.sampleRate);
}

juce::String MidiWireLog::bankLine (const MidiEngine::PresetRequest& request, bool isResend,
                                    int channel, int delaySamples, double sampleRate)
{
    const auto delayMs = std::llround (delaySamples * 1000.0 / std::max (sampleRate, 1.0));
    const auto controlStatus = 0xB0 + channel - 1;

    return juce::String (isResend ? "[MIDI wire] preset RESEND bank" : "[MIDI wire] preset bank")
         + "  ch=" + juce::String (channel)
         + "  CC0(BankMSB)=" + juce::String (request.bankMsb)
         + "  CC32(BankLSB)=" + juce::String (request.bankLsb)
         + "  PC=" + juce::String (request.program)
         + "  delay=" + juce::String ((juce::int64) delayMs) + "ms (" + juce::String (delaySamples) + " samples)"
         + "  bytes=[B" + hex (controlStatus) + " 00 " + hex2 (request.bankMsb)
         + "  B" + hex (controlStatus) + " 20 " + hex2 (request.bankLsb)
         + "  | C" + hex (0xC0 + channel - 1) + " " + hex2 (request.program) + " (deferred)]";
}

juce::String MidiWireLog::shadowSkipLine (const juce::String& paramId, int value)
{
    return "[MIDI skip] suppressed (not in Modified mode) - shadow id=" + paramId + " value=" + juce::String (value);
}

juce::String MidiWireLog::firedLine (int channel, int program, int offsetInBlock, bool sameBlockAsBank)
{
    return "[MIDI wire] preset PC fired  ch=" + juce::String (channel)
         + "  PC=" + juce::String (program)
         + "  offsetInBlock=" + juce::String (offsetInBlock)
         + (sameBlockAsBank ? "  (same block as bank)" : "  (after deferral)");
}
