#include "MidiInputRouter.h"

namespace
{
    constexpr int nrpnNumberMsb = 99;
    constexpr int nrpnNumberLsb = 98;
    constexpr int dataEntryMsb = 6;
    constexpr int dataEntryLsb = 38;
}

void MidiInputRouter::process (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;

        if (metadata.numBytes >= 3 && (data[0] & 0xF0) == 0xB0)
            handleController ((data[0] & 0x0F) + 1, data[1] & 0x7F, data[2] & 0x7F);
    }
}

void MidiInputRouter::handleController (int channel, int number, int value)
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
                raise ({ Event::nrpn, channel, state.nrpnMsb, state.nrpnLsb, state.dataMsb * 128 + value });

            // The parameter number stays: a further CC 6 + CC 38 pair addresses it again.
            state.dataMsb = unset;
            break;

        default:
            raise ({ Event::cc, channel, number, 0, value });
            break;
    }
}

void MidiInputRouter::raise (const Event& event) const
{
    if (onEvent)
        onEvent (event);
}
