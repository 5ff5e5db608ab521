// Audio-thread parser of the controllers that arrive from the synth: plain
// CCs become CC events, CC 99/98/6/38 sequences become NRPN events. The
// per-channel state lives as long as the processor, so an NRPN may be spread
// over several blocks.
#pragma once

#include "MidiBufferBytes.h"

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
    // The same, giving each event to handler: the audio thread's loop, with
    // no call through a std::function per controller.
    template <typename Handler>
    void process (const juce::MidiBuffer& midi, Handler&& handler);

    // One controller message: channel 1..16, number and value 0..127.
    void handleController (int channel, int number, int value);
    template <typename Handler>
    void handleController (int channel, int number, int value, Handler&& handler);

    const ChannelState& stateOf (int channel) const { return channels[(size_t) (channel - 1)]; }

private:
    static constexpr int nrpnNumberMsb = 99;
    static constexpr int nrpnNumberLsb = 98;
    static constexpr int dataEntryMsb = 6;
    static constexpr int dataEntryLsb = 38;

    void raise (const Event& event) const;

    std::array<ChannelState, numChannels> channels;
};

template <typename Handler>
void MidiInputRouter::process (const juce::MidiBuffer& midi, Handler&& handler)
{
    MidiBufferBytes::forEach (midi, [&] (int, const juce::uint8* data, int numBytes)
    {
        if (numBytes >= 3 && (data[0] & 0xF0) == 0xB0)
            handleController ((data[0] & 0x0F) + 1, data[1] & 0x7F, data[2] & 0x7F, handler);
    });
}

template <typename Handler>
void MidiInputRouter::handleController (int channel, int number, int value, Handler&& handler)
{
    if (channel < 1 || channel > numChannels)
        return;

    auto& state = channels[(size_t) (channel - 1)];

    switch (number)
    {
        case nrpnNumberMsb:
            state.nrpnMsb = value;
            state.dataMsb = unset;
            break;

        case nrpnNumberLsb:
            state.nrpnLsb = value;
            state.dataMsb = unset;
            break;

        case dataEntryMsb:
            state.dataMsb = value;
            break;

        case dataEntryLsb:
            if (state.nrpnMsb >= 0 && state.nrpnLsb >= 0 && state.dataMsb >= 0)
                handler (Event { Event::nrpn, channel, state.nrpnMsb, state.nrpnLsb, state.dataMsb * 128 + value });

            // The parameter number stays: a further CC 6 + CC 38 pair addresses it again.
            state.dataMsb = unset;
            break;

        default:
            handler (Event { Event::cc, channel, number, 0, value });
            break;
    }
}
