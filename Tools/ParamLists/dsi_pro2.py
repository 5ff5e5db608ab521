"""Dave Smith Instruments Pro 2: program parameters as NRPNs, from the Pro 2
Operation Manual (version 1.2), Appendix D: MIDI Implementation, the program
parameter table (NRPN, value range, description).

Only the pages of the table whose text could be read in full are written:
manual pages 99-102 (NRPN 97-190) and 106-110 (NRPN 263-353). Pages 95-98
(oscillators, character and filter 1, NRPN 0-96) and 103-105 (the rest of the
LFOs, the delays and modulation slots 1-5) were not readable here and are left
out rather than guessed. Sections are the manual's chapter names; defaults are
the centre of the signed amounts and otherwise left to the reader."""

from paramlist import usage, write_list

OFF_ON = [(0, "Off"), (1, "On")]
SIGNED = "0 to 126 = -127 to -1; 127 = 0; 128 to 254 = 1 to 127"
MOD_DEST = "See the table of modulation destinations and values"
MOD_SOURCE = "See the table of modulation sources and values"
SYNC_SETTING = [(0, "32nd triplet"), (1, "32nd"), (2, "16th triplet"), (3, "16th"), (4, "8th triplet"),
                (5, "8th"), (6, "quarter triplet"), (7, "1 quarter"), (8, "dotted quarter"), (9, "half"),
                (10, "3 quarters"), (11, "4 quarters"), (12, "6 quarters"), (13, "8 quarters"),
                (14, "16 quarters"), (15, "32 quarters")]
LFO_SHAPE = [(0, "triangle"), (1, "reverse sawtooth"), (2, "sawtooth"), (3, "square"), (4, "pulse 1"),
             (5, "pulse 2"), (6, "pulse 3"), (7, "random")]

FILTERS = "Filter 1 & 2"
FILTER_ENVS = "Filter Envelopes 1 & 2"
AMP_ENV = "Amplifier Envelope"
AUX_ENVS = "Auxiliary Envelopes 4 & 5"
LFOS = "Low Frequency Oscillators"
MODULATION = "Modulation"
MISC = "Misc Parameters"


def rows():
    out = []

    def row(section, nrpn, name, lo, hi, values=None, signed=False, notes=""):
        r = {"section": section, "name": name, "nrpn": nrpn, "min": lo, "max": hi, "notes": notes,
             "description": "NRPN %d" % nrpn, "default": ""}
        if signed:
            r["centered"] = True
            r["default"] = 127
            r["notes"] = SIGNED if not notes else notes + "; " + SIGNED
        if values:
            r["usage"] = usage(values)
        out.append(r)

    def envelope(section, amount_at, amount_name, velocity_name, label, signed=True, destination=False):
        """An envelope's block of the table: amount, velocity to amount, the five
        stages from delay to release, repeat and, for the auxiliary ones, destination."""
        row(section, amount_at, amount_name, 0, 254 if signed else 127, signed=signed)
        row(section, amount_at + 1, velocity_name, 0, 127)
        for i, stage in enumerate(["Delay", "Attack", "Decay", "Sustain", "Release"]):
            row(section, amount_at + 2 + i, "%s %s" % (label, stage), 0, 127)
        row(section, amount_at + 7, "%s Repeat" % label, 0, 1, OFF_ON)
        if destination:
            row(section, amount_at + 8, "%s Destination" % label, 0, 142, notes=MOD_DEST)

    # Manual page 99
    row(FILTERS, 97, "Filter 2 Mode", 0, 127, notes="0 = Low-Pass; 63 = Notch; 127 = High-Pass")
    row(FILTERS, 98, "Normal to Band-Pass", 0, 127,
        notes="Continuously variable: 0 = Normal State-Variable (LP, N, HP); 127 = Band-Pass")
    row(FILTERS, 99, "Filter Selection", 0, 3,
        [(0, "Filter 1 enabled"), (1, "Filter 2 enabled"), (2, "Filter 1 & 2 enabled"), (3, "Split Oscillators on")])
    row(FILTERS, 100, "Filter Routing, Serial to Parallel", 0, 127,
        notes="0 = Fully Serial, F1 into F2; 127 = Fully Parallel")
    row("Feedback", 105, "Feedback Amount", 0, 254, signed=True)
    row("Feedback", 106, "Feedback Tuning", 0, 48)
    row("Master Volume/Voice Volume", 107, "Voice Volume", 0, 127)
    row("Distortion", 109, "Distortion Amount", 0, 127)
    envelope(AMP_ENV, 111, "VCA Envelope Amt", "Velocity to VCA Env Amt", "VCA Env", signed=False)
    # The filter 1 envelope's delay ends manual page 99; page 100 goes on with its attack.
    envelope(FILTER_ENVS, 122, "Filter 1 Envelope Amt", "Velocity to Filter 1 Env Amt", "Filter 1 Env")
    envelope(FILTER_ENVS, 133, "Filter 2 Envelope Amt", "Velocity to Filter 2 Env Amt", "Filter 2 Env")
    # The manual prints the signed-value key under 145 (range 0-127); it belongs to 144 (0-254).
    envelope(AUX_ENVS, 144, "Envelope 4 Amt", "Velocity to Env 4 Amt", "Envelope 4", destination=True)
    # Manual page 101
    envelope(AUX_ENVS, 155, "Envelope 5 Amt", "Velocity to Env 5 Amt", "Envelope 5", destination=True)
    # Manual pages 101-102
    for n, first in ((1, 166), (2, 176), (3, 186)):
        row(LFOS, first, "LFO %d Frequency" % n, 0, 255)
        row(LFOS, first + 1, "LFO %d Sync Setting" % n, 0, 15, SYNC_SETTING)
        row(LFOS, first + 2, "LFO %d Sync" % n, 0, 1, OFF_ON)
        row(LFOS, first + 3, "LFO %d Shape" % n, 0, 7, LFO_SHAPE)
        row(LFOS, first + 4, "LFO %d Amount" % n, 0, 127)
        if n == 3:
            break  # page 102 ends at LFO 3 Amount
        row(LFOS, first + 5, "LFO %d Slew Rate" % n, 0, 127)
        row(LFOS, first + 6, "LFO %d Phase" % n, 0, 127)
        row(LFOS, first + 7, "LFO %d Wave Reset" % n, 0, 1, OFF_ON)
        row(LFOS, first + 8, "LFO %d Destination" % n, 0, 142, notes=MOD_DEST)
    # Manual pages 106-108: page 106 starts at Mod 5 Amount.
    for n in range(5, 17):
        source = 262 + (n - 5) * 4
        if n > 5:
            row(MODULATION, source, "Mod %d Source" % n, 0, 51, notes=MOD_SOURCE)
        row(MODULATION, source + 1, "Mod %d Amount" % n, 0, 254, signed=True)
        row(MODULATION, source + 2, "Mod %d Destination" % n, 0, 142, notes=MOD_DEST)
    row(MISC, 310, "Quad Level", 0, 127)
    row(MISC, 311, "Audio In Level", 0, 127)
    row(MISC, 312, "Audio In Gain", 0, 127)
    row(MISC, 313, "Audio In Gate Threshold", 0, 127)
    row(MISC, 314, "Envelope Follower Attack", 0, 127)
    row(MISC, 315, "Envelope Follower Release", 0, 127)
    row(MISC, 316, "Gate Source", 0, 5, [(0, "Keyboard"), (1, "External Audio In"), (2, "CV In 1"),
                                         (3, "CV In 2"), (4, "CV In 3"), (5, "CV In 4")])
    row(MISC, 317, "Envelope Retrigger", 0, 1, OFF_ON)
    row(MISC, 318, "Key Mode", 0, 3, [(0, "Low Note"), (1, "High Note"), (2, "Last Note"), (3, "Paraphonic")])
    # Manual page 109
    row("Arpeggiator", 320, "Arpeggiator", 0, 1, OFF_ON)
    row("Arpeggiator", 321, "Arpeggiator Mode", 0, 4,
        [(0, "Up"), (1, "Down"), (2, "Up/Down"), (3, "Assign"), (4, "Random")])
    row("Arpeggiator", 322, "Arpeggiator Range", 0, 2, [(0, "1 Octave"), (1, "2 Octaves"), (2, "3 Octaves")])
    row("Arpeggiator", 323, "Arp Clock Divide", 0, 10,
        [(0, "half"), (1, "quarter"), (2, "eighth"), (3, "eighth, half swing"), (4, "eighth, full swing"),
         (5, "eighth triplet"), (6, "sixteenth"), (7, "sixteenth, half swing"), (8, "sixteenth, full swing"),
         (9, "sixteenth triplet"), (10, "thirty-second")])
    row("Arpeggiator", 324, "Arpeggiator Repeats", 0, 3)
    row("Arpeggiator", 325, "Arpeggiator Auto Latch", 0, 1, OFF_ON)
    # Manual page 110
    row("Sequencer", 327, "BPM", 30, 250)
    row("Sequencer", 328, "Sequence Length", 0, 1, [(0, "16 steps"), (1, "32 steps")])
    row("Sequencer", 329, "Sequence Play Mode", 0, 2, [(0, "Normal"), (1, "Step"), (2, "Play Once")])
    row("Sequencer", 331, "Sequencer", 0, 1, OFF_ON)
    row("Sequencer", 332, "Sequencer Play Source", 0, 6,
        [(0, "Sequencer"), (1, "Keyboard"), (2, "External Audio In"), (3, "CV In 1"), (4, "CV In 2"),
         (5, "CV In 3"), (6, "CV In 4")])
    row("Sequencer", 333, "Sequencer Envelope Retrigger", 0, 1, OFF_ON)
    row("Sequencer", 335, "Sequencer Restart", 0, 1, OFF_ON)
    for track in range(2, 15):
        row("Sequencer", 339 + track, "Track %d Destination" % track, 0, 142, notes=MOD_DEST)
    return out


def main():
    return write_list("Dave Smith Instruments", "Pro 2", rows(), None)


if __name__ == "__main__":
    print("Dave Smith Instruments Pro 2", main())
