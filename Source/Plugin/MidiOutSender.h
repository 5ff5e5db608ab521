// Turns one parameter value into the messages that set it on the synth: one
// controller change, the four-message NRPN sequence or a SysEx message.
#pragma once

#include "LibraryFiles/SynthConfig.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class MidiOutSender
{
public:
    // Appends one message to the outgoing queue (the processor's engine).
    std::function<void (juce::MidiMessage)> output;

    // Sends value v of d on channel c (clamped to 1..16). CC and NRPN numbers
    // are capped at 127, CC values at 0..127 and NRPN values at 0..16383; a
    // parameter without usable numbers goes as SysEx when the list allows it,
    // else nothing is sent. cfg may be null (no SysEx then).
    void sendForParam (const Parameters::ParamDef& d, int v, int c, const Parameters::SynthConfig* cfg) const;

    // True when d can travel as SysEx with cfg's device.
    static bool sysExPossible (const Parameters::ParamDef& d, const Parameters::SynthConfig* cfg);

    // The value as it travels in SysEx: v mapped from the list range to the
    // raw range, limited to it and rounded half to even; v itself when the
    // two ranges are equal.
    static int rawSysExValue (const Parameters::ParamDef& d, int v);

private:
    void sendSysEx (const Parameters::ParamDef& d, int v, int c, const Parameters::SynthConfig& cfg) const;
    void emit (juce::MidiMessage message) const;
};
