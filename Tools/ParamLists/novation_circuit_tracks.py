"""Novation Circuit Tracks: the synth parameters of the Circuit Tracks
Programmer's Reference Guide, "Circuit Tracks MIDI Parameters, Synths 1 & 2"
(section, parameter, CC, range, default value, notes).

Only the start of the table could be read in full: Voice, Oscillator, Mixer
and the filter's routing and drive. The rest (the filter's other rows, the
envelopes, LFOs, effects, mod matrix and the NRPN rows) is left out rather
than guessed. Where the guide gives a signed display range in brackets the row
is centred on the value the guide shows for 0. The same controllers work for
Synth 1 on MIDI channel 1 and Synth 2 on channel 2."""

from paramlist import usage, write_list

SIGNED_64 = "-64 to 63"
SIGNED_12 = "-12 to 12"


def rows():
    def cc(section, name, number, lo, hi, default, values=None, notes="", centred=False):
        r = {"section": section, "name": name, "cc": number, "min": lo, "max": hi, "default": default,
             "description": "CC %d" % number, "notes": notes}
        if centred:
            r["centered"] = True
        if values:
            r["usage"] = usage(values)
        return r

    out = [
        cc("Voice", "Polyphony Mode", 3, 0, 2, 2, [(0, "Mono"), (1, "Mono AG"), (2, "Poly")]),
        cc("Voice", "Portamento Rate", 5, 0, 127, 0),
        cc("Voice", "Pre-Glide", 9, 52, 76, 64, notes=SIGNED_12, centred=True),
        cc("Voice", "Keyboard Octave", 13, 58, 69, 64, notes="-6 to 5; 60 = -4 Octaves, 64 = 0 Octaves, "
                                                             "68 = +4 Octaves", centred=True),
    ]
    for osc, first in ((1, 19), (2, 29)):
        sync, density = (22, 24) if osc == 1 else (33, 35)
        semis, cents, bend = (26, 27, 28) if osc == 1 else (37, 39, 40)
        s = "Oscillator"
        out += [
            cc(s, "osc %d wave" % osc, first, 0, 29, 2, notes="See the guide's Osc Waveform Table"),
            cc(s, "osc %d wave interpolate" % osc, first + 1, 0, 127, 0),
            cc(s, "osc %d pulse width index" % osc, first + 2, 0, 127, 127, notes=SIGNED_64, centred=True),
            cc(s, "osc %d virtual sync depth" % osc, sync, 0, 127, 0),
            cc(s, "osc %d density" % osc, density, 0, 127, 0),
            cc(s, "osc %d density detune" % osc, density + 1, 0, 127, 0),
            cc(s, "osc %d semitones" % osc, semis, 0, 127, 64, notes=SIGNED_64, centred=True),
            cc(s, "osc %d cents" % osc, cents, 0, 127, 64, notes=SIGNED_64, centred=True),
            cc(s, "osc %d pitchbend" % osc, bend, 52, 76, 76, notes=SIGNED_12, centred=True),
        ]
    out += [
        cc("Mixer", "osc 1 level", 51, 0, 127, 127),
        cc("Mixer", "osc 2 level", 52, 0, 127, 0),
        cc("Mixer", "ring mod level", 54, 0, 127, 0),
        cc("Mixer", "noise level", 56, 0, 127, 0),
        cc("Mixer", "pre FX level", 58, 52, 82, 64, notes="-12 to +18 dB", centred=True),
        cc("Mixer", "post FX level", 59, 52, 82, 64, notes="-12 to +18 dB", centred=True),
        cc("Filter", "routing", 60, 0, 2, 0, [(0, "Normal"), (1, "Osc 1 bypasses the filter"),
                                               (2, "Osc 1 + Osc 2 bypasses the filter")]),
        cc("Filter", "drive", 63, 0, 127, 0),
    ]
    return out


def main():
    return write_list("Novation", "Circuit Tracks", rows(), None)


if __name__ == "__main__":
    print("Novation Circuit Tracks", main())
