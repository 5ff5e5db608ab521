"""Yamaha FM voice parameters sent as parameter change messages
(F0 43 1n gg pp dd F7): the DX7's voice edit parameters (VCED, group 0, the two
high bits of the parameter number in the group byte) and the TX81Z's VCED
(group 12h) and ACED (group 13h), written from the owners' manuals' MIDI data
format tables."""

from paramlist import usage, write_list

ON_OFF = usage([(0, "Off"), (1, "On")])


def dx7():
    rows = []

    def p(num, section, name, lo=0, hi=99, default=None, **kw):
        rows.append(dict(section=section, name=name, addr=[num >> 7, num & 0x7F], enc="byte", min=lo, max=hi,
                         default=lo if default is None else default, **kw))

    curve = usage([(0, "-LIN"), (1, "-EXP"), (2, "+EXP"), (3, "+LIN")])
    for op in range(1, 7):
        base = (6 - op) * 21          # the voice data holds operator 6 first
        s = "Operator %d" % op
        for i in range(4):
            p(base + i, s, "EG Rate %d" % (i + 1), default=99)
        for i in range(4):
            p(base + 4 + i, s, "EG Level %d" % (i + 1), default=99 if i < 3 else 0)
        p(base + 8, s, "Level Scaling Break Point", default=39, notes="0 = A-1, 39 = C3, 99 = C8")
        p(base + 9, s, "Level Scaling Left Depth")
        p(base + 10, s, "Level Scaling Right Depth")
        p(base + 11, s, "Level Scaling Left Curve", 0, 3, usage=curve)
        p(base + 12, s, "Level Scaling Right Curve", 0, 3, usage=curve)
        p(base + 13, s, "Keyboard Rate Scaling", 0, 7)
        p(base + 14, s, "Amplitude Modulation Sensitivity", 0, 3)
        p(base + 15, s, "Key Velocity Sensitivity", 0, 7)
        p(base + 16, s, "Output Level", default=99 if op == 1 else 0)
        p(base + 17, s, "Oscillator Mode", 0, 1, usage=usage([(0, "Ratio"), (1, "Fixed")]))
        p(base + 18, s, "Oscillator Frequency Coarse", 0, 31, default=1)
        p(base + 19, s, "Oscillator Frequency Fine")
        p(base + 20, s, "Oscillator Detune", 0, 14, default=7, display_min=-7, display_max=7, centered=True)
    for i in range(4):
        p(126 + i, "Pitch EG", "Pitch EG Rate %d" % (i + 1), default=99)
    for i in range(4):
        p(130 + i, "Pitch EG", "Pitch EG Level %d" % (i + 1), default=50)
    p(134, "Voice", "Algorithm", 0, 31, display_min=1, display_max=32)
    p(135, "Voice", "Feedback", 0, 7)
    p(136, "Voice", "Oscillator Key Sync", 0, 1, default=1, usage=ON_OFF)
    p(137, "LFO", "LFO Speed", default=35)
    p(138, "LFO", "LFO Delay")
    p(139, "LFO", "LFO Pitch Modulation Depth")
    p(140, "LFO", "LFO Amplitude Modulation Depth")
    p(141, "LFO", "LFO Key Sync", 0, 1, default=1, usage=ON_OFF)
    p(142, "LFO", "LFO Waveform", 0, 5, usage=usage([(0, "Triangle"), (1, "Saw Down"), (2, "Saw Up"), (3, "Square"),
                                                     (4, "Sine"), (5, "Sample and Hold")]))
    p(143, "LFO", "Pitch Modulation Sensitivity", 0, 7, default=3)
    p(144, "Voice", "Transpose", 0, 48, default=24, display_min=-24, display_max=24, centered=True,
      notes="24 = C3 (no transposition); 12 semitones an octave")
    return write_list("Yamaha", "DX7", rows, {
        "protocol": "template",
        "manufacturer_id": "43",
        "template": "F0 43 1n {addr} {data} F7",
        "min_interval_ms": 30,
        "setup": "On the DX7 press FUNCTION and then button 8 (MIDI): set MIDI CH to the synth's MIDI channel in "
                 "Tavorin, and press 8 again until the display shows SYS INFO AVAIL, so the DX7 takes voice "
                 "parameter changes. They change the voice in the edit buffer.",
        "source": "DX7 owner's manual, MIDI data format: parameter change (sub-status 1, group 0), voice "
                  "parameters 0-144",
        "file_source": "Yamaha DX7 owner's manual, MIDI data format (parameter change F0 43 1n 0g pp dd F7 and the "
                       "VCED voice parameter table 0-155). The voice name (145-154) and the operator on/off bits "
                       "(155) are not in the list. Defaults are the DX7's initial voice.",
    })


def tx81z():
    rows = []

    def p(group, num, section, name, lo=0, hi=99, default=None, **kw):
        rows.append(dict(section=section, name=name, addr=[group, num], enc="byte", min=lo, max=hi,
                         default=lo if default is None else default, **kw))

    order = {4: 0, 2: 1, 3: 2, 1: 3}  # the voice data holds OP4, OP2, OP3, OP1
    for op in range(1, 5):
        s = "Operator %d" % op
        b = order[op] * 13
        p(0x12, b + 0, s, "Attack Rate", 0, 31, 31)
        p(0x12, b + 1, s, "Decay 1 Rate", 0, 31, 31)
        p(0x12, b + 2, s, "Decay 2 Rate", 0, 31)
        p(0x12, b + 3, s, "Release Rate", 1, 15, 15)
        p(0x12, b + 4, s, "Decay 1 Level", 0, 15, 15)
        p(0x12, b + 5, s, "Level Scaling")
        p(0x12, b + 6, s, "Rate Scaling", 0, 3)
        p(0x12, b + 7, s, "EG Bias Sensitivity", 0, 7)
        p(0x12, b + 8, s, "Amplitude Modulation Enable", 0, 1, usage=ON_OFF)
        p(0x12, b + 9, s, "Key Velocity Sensitivity", 0, 7)
        p(0x12, b + 10, s, "Output Level", default=90 if op == 1 else 0)
        p(0x12, b + 11, s, "Frequency", 0, 63, 4, notes="Ratio index; 4 = 1.00 with fixed frequency off")
        p(0x12, b + 12, s, "Detune", 0, 6, 3, display_min=-3, display_max=3, centered=True)
        a = order[op] * 5
        p(0x13, a + 0, s, "Fixed Frequency", 0, 1, usage=ON_OFF)
        p(0x13, a + 1, s, "Fixed Frequency Range", 0, 7)
        p(0x13, a + 2, s, "Frequency Range Fine", 0, 15)
        p(0x13, a + 3, s, "Operator Waveform", 0, 7, display_min=1, display_max=8, notes="W1 to W8")
        p(0x13, a + 4, s, "EG Shift", 0, 3, usage=usage([(0, "96 dB (off)"), (1, "48 dB"), (2, "24 dB"), (3, "12 dB")]))
    p(0x12, 52, "Voice", "Algorithm", 0, 7, display_min=1, display_max=8)
    p(0x12, 53, "Voice", "Feedback", 0, 7)
    p(0x12, 54, "LFO", "LFO Speed", default=35)
    p(0x12, 55, "LFO", "LFO Delay")
    p(0x12, 56, "LFO", "Pitch Modulation Depth")
    p(0x12, 57, "LFO", "Amplitude Modulation Depth")
    p(0x12, 58, "LFO", "LFO Sync", 0, 1, usage=ON_OFF)
    p(0x12, 59, "LFO", "LFO Wave", 0, 3, 2,
      usage=usage([(0, "Saw Up"), (1, "Square"), (2, "Triangle"), (3, "Sample and Hold")]))
    p(0x12, 60, "LFO", "Pitch Modulation Sensitivity", 0, 7)
    p(0x12, 61, "LFO", "Amplitude Modulation Sensitivity", 0, 3)
    p(0x12, 62, "Voice", "Transpose", 0, 48, 24, display_min=-24, display_max=24, centered=True,
      notes="24 = C3 (no transposition)")
    p(0x12, 63, "Voice", "Poly/Mono", 0, 1, usage=usage([(0, "Poly"), (1, "Mono")]))
    p(0x12, 64, "Voice", "Pitch Bend Range", 0, 12, 4)
    p(0x12, 65, "Portamento", "Portamento Mode", 0, 1, usage=usage([(0, "Full Time"), (1, "Fingered")]))
    p(0x12, 66, "Portamento", "Portamento Time")
    p(0x12, 67, "Controllers", "Foot Volume")
    p(0x12, 71, "Controllers", "Modulation Wheel Pitch")
    p(0x12, 72, "Controllers", "Modulation Wheel Amplitude")
    p(0x12, 73, "Controllers", "Breath Control Pitch")
    p(0x12, 74, "Controllers", "Breath Control Amplitude")
    p(0x12, 75, "Controllers", "Breath Control Pitch Bias", default=50, display_min=-50, display_max=49, centered=True)
    p(0x12, 76, "Controllers", "Breath Control EG Bias")
    p(0x13, 20, "Voice", "Reverb Rate", 0, 7)
    p(0x13, 21, "Controllers", "Foot Controller Pitch")
    p(0x13, 22, "Controllers", "Foot Controller Amplitude")
    return write_list("Yamaha", "TX81Z", rows, {
        "protocol": "template",
        "manufacturer_id": "43",
        "template": "F0 43 1n {addr} {data} F7",
        "min_interval_ms": 30,
        "setup": "On the TX81Z, in UTILITY mode, set the basic receive channel to the synth's MIDI "
                 "channel in Tavorin and switch MIDI exclusive reception on, so the TX81Z takes voice parameter "
                 "changes; play the voice in SINGLE mode. The messages carry the channel; there is no device id.",
        "source": "TX81Z owner's manual, MIDI data format: parameter change of the VCED (group 12h) and ACED "
                  "(group 13h) voice parameters",
        "file_source": "Yamaha TX81Z owner's manual, MIDI data format (parameter change F0 43 1n gg pp dd F7; the "
                       "VCED table 0-92 and the ACED table 0-22). The voice name, the DX21-only chorus and pitch EG "
                       "entries and the sustain and portamento foot-switch entries are not in the list. Defaults "
                       "are an initial voice.",
    })


if __name__ == "__main__":
    for f in (dx7, tx81z):
        print(f.__name__, f())
