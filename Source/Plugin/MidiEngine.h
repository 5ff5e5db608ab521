// The hand-off between the main window and the audio thread: the preset to
// recall with bank select and program change, and the queue of outgoing
// parameter messages, all under one priority-inheriting lock.
#pragma once

#include "RecursivePiMutex.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MidiWireLog;

struct MidiEngine
{
    struct PresetRequest
    {
        bool valid = false;
        int bankMsb = 0;
        int bankLsb = 0;
        int program = 0;
    };

    // A program change waiting for its delay to run down; audio thread only.
    struct DeferredProgramChange
    {
        bool pending = false;
        int program = 0;
        int channel = 1;
        int countdownSamples = 0;
    };

    static constexpr double defaultSampleRateHz = 48000.0;

    MidiEngine();

    // Guards every field below except deferredProgramChange. Held only for
    // single stores, copies, one append and one queue swap.
    mutable Tavorin::RecursivePiMutex mutex;
    PresetRequest pendingPreset;
    PresetRequest lastSentPreset;
    bool resendRequested = false;
    int channel = 1;
    std::vector<juce::MidiMessage> outgoing;
    double sampleRate = defaultSampleRateHz;
    int delaySamples = 0;

    DeferredProgramChange deferredProgramChange;

    // Message thread: each is one locked store.
    void requestPreset (int bankMsb, int bankLsb, int program);
    void requestResend();
    void setChannel (int midiChannel);            // clamped to 1..16
    void setProgramChangeDelayMs (int delayMs);   // at the current sample rate

    // Any thread: appends one message to the queue for the next block.
    void queue (juce::MidiMessage message);

    // The host's rate; the program-change delay keeps its length in ms.
    void prepare (double newSampleRate);

    // Audio thread: takes the request and the queue under the lock and writes
    // bank select, the (possibly deferred) program change and the queued
    // messages into the block; while the program change waits, so does the queue. Never allocates and never waits: while the
    // lock is held elsewhere the request and the queue wait for the next block.
    void writeBlock (juce::MidiBuffer& midi, int numSamples, MidiWireLog* wireLog = nullptr);

    // What one block took under the lock.
    struct BlockTake
    {
        PresetRequest request;
        bool isResend = false;
        bool tookQueue = false;
        int channel = 1;
        int delaySamples = 0;
        double sampleRate = defaultSampleRateHz;
    };

private:
    BlockTake takeForBlock (int numSamples);

    // Audio thread only: the queue taken by the last block. Its messages go
    // back through `spent` so that they are freed off the audio thread.
    std::vector<juce::MidiMessage> audioQueue;
    // Under the lock: messages a block has written, freed by the next append.
    // Never holds anything while `outgoing` does.
    std::vector<juce::MidiMessage> spent;
};
