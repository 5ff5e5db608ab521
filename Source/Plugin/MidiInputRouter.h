// Audio-thread parser of the controllers that arrive from the synth: plain
// CCs become CC events, CC 99/98/6/38 sequences become NRPN events. The
// per-channel state lives as long as the processor, so an NRPN may be spread
// over several blocks.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>

class MidiInputRouter
{
public:
    static constexpr int numChannels = 16;
    static constexpr int unset = -1;

    struct Event
    {
        enum Kind { cc = 0, nrpn = 1 };

        Kind kind = cc;
        int channel = 1;   // 1..16
        int number = 0;    // CC number, or the NRPN parameter number's MSB
        int lsb = 0;       // the NRPN parameter number's LSB; 0 for a CC
        int value = 0;     // 0..127 for a CC, 0..16383 for an NRPN
    };

    struct ChannelState
    {
        int nrpnMsb = unset;
        int nrpnLsb = unset;
        int dataMsb = unset;
    };

    // Called on the audio thread with each parsed event.
    std::function<void (const Event&)> onEvent;

    // Looks at every controller message of the buffer, in buffer order; the
    // buffer itself is left as it is (incoming MIDI passes through).
    void process (const juce::MidiBuffer& midi);

    // One controller message: channel 1..16, number and value 0..127.
    void handleController (int channel, int number, int value);

    const ChannelState& stateOf (int channel) const { return channels[(size_t) (channel - 1)]; }

private:
    void raise (const Event& event) const;

    std::array<ChannelState, numChannels> channels;
};
