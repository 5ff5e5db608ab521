// The audio thread's "[MIDI wire]" lines: the audio thread only records what
// it wrote (fixed-size entries in a lock-free FIFO, only while logging is on);
// the message thread builds the lines and writes them to the log.
#pragma once

#include "MidiEngine.h"

#include <juce_events/juce_events.h>

#include <array>

class MidiWireLog : private juce::Timer
{
public:
    MidiWireLog();
    ~MidiWireLog() override;

    // Audio thread; drop the entry when logging is off or the FIFO is full.
    void bankWritten (const MidiEngine::PresetRequest& request, bool isResend,
                      int channel, int delaySamples, double sampleRate) noexcept;
    void programChangeFired (int channel, int program, int offsetInBlock, bool sameBlockAsBank) noexcept;

    // Message thread (also run by the timer): writes the recorded lines.
    void drain();

    // The texts of the two lines.
    static juce::String bankLine (const MidiEngine::PresetRequest& request, bool isResend,
                                  int channel, int delaySamples, double sampleRate);
    static juce::String firedLine (int channel, int program, int offsetInBlock, bool sameBlockAsBank);

private:
    struct Entry
    {
        bool fired = false;
        bool isResend = false;
        bool sameBlockAsBank = false;
        int channel = 1;
        int bankMsb = 0;
        int bankLsb = 0;
        int program = 0;
        int delaySamples = 0;
        int offsetInBlock = 0;
        double sampleRate = MidiEngine::defaultSampleRateHz;
    };

    void push (const Entry& entry) noexcept;
    void timerCallback() override { drain(); }

    static constexpr int capacity = 256;
    static constexpr int drainIntervalMs = 50;

    juce::AbstractFifo fifo { capacity };
    std::array<Entry, capacity> entries;
};
