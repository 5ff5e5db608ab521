"""Roland D-50 tone and patch parameters (DT1, model 14, three-byte addresses),
written from the owner's manual's MIDI implementation (parameter address map
of the working area) and checked against a real working-patch dump for the
block layout and that every stored value lies in its range."""

from paramlist import usage, write_list


def adder(section, base, rows):
    """A row maker for one block: offset into the block, name, maximum, default."""
    def p(off, name, hi, default=0, **kw):
        a = base + off
        rows.append(dict(section=section, name=name, addr=[a >> 14, (a >> 7) & 0x7F, a & 0x7F], enc="byte",
                         min=0, max=hi, default=default, **kw))
    return p


def partial(section, base, rows):
    p = adder(section, base, rows)
    lfo_sel = usage([(0, "+1"), (1, "-1"), (2, "+2"), (3, "-2"), (4, "+3"), (5, "-3")])
    p(0, "WG Pitch Coarse", 72, 24, notes="0 = C1, 72 = C7")
    p(1, "WG Pitch Fine", 100, 50, display_min=-50, display_max=50, centered=True)
    p(2, "WG Pitch Keyfollow", 16, 11)
    p(3, "WG Mod LFO Mode", 3, 1, usage=usage([(0, "OFF"), (1, "(+)"), (2, "(-)"), (3, "A&L")]))
    p(4, "WG Mod P-ENV Mode", 2, 1, usage=usage([(0, "OFF"), (1, "(+)"), (2, "(-)")]))
    p(5, "WG Mod Bender Mode", 2, 2, usage=usage([(0, "OFF"), (1, "KF"), (2, "NORMAL")]))
    p(6, "WG Waveform", 1, 0, usage=usage([(0, "SQU"), (1, "SAW")]))
    p(7, "WG PCM Wave No.", 99, 0, display_min=1, display_max=100)
    p(8, "WG Pulse Width", 100)
    p(9, "WG PW Velocity Range", 14, 7, display_min=-7, display_max=7, centered=True)
    p(10, "WG PW LFO Select", 5, usage=lfo_sel)
    p(11, "WG PW LFO Depth", 100)
    p(12, "WG PW Aftertouch Range", 14, 7, display_min=-7, display_max=7, centered=True)
    p(13, "TVF Cutoff Frequency", 100, 100)
    p(14, "TVF Resonance", 30)
    p(15, "TVF Keyfollow", 14)
    p(16, "TVF Bias Point/Direction", 127)
    p(17, "TVF Bias Level", 14, 7, display_min=-7, display_max=7, centered=True)
    p(18, "TVF ENV Depth", 100)
    p(19, "TVF ENV Velocity Range", 100)
    p(20, "TVF ENV Depth Keyfollow", 4)
    p(21, "TVF ENV Time Keyfollow", 4)
    for i in range(5):
        p(22 + i, "TVF ENV Time %d" % (i + 1), 100)
    for i in range(3):
        p(27 + i, "TVF ENV Level %d" % (i + 1), 100, 100)
    p(30, "TVF ENV Sustain Level", 100, 100)
    p(31, "TVF ENV End Level", 1)
    p(32, "TVF Mod LFO Select", 5, usage=lfo_sel)
    p(33, "TVF Mod LFO Depth", 100)
    p(34, "TVF Mod Aftertouch Range", 14, 7, display_min=-7, display_max=7, centered=True)
    p(35, "TVA Level", 100, 100)
    p(36, "TVA Velocity Range", 100)
    p(37, "TVA Bias Point/Direction", 127)
    p(38, "TVA Bias Level", 12, 12, display_min=-12, display_max=0)
    for i in range(5):
        p(39 + i, "TVA ENV Time %d" % (i + 1), 100)
    for i in range(3):
        p(44 + i, "TVA ENV Level %d" % (i + 1), 100, 100)
    p(47, "TVA ENV Sustain Level", 100, 100)
    p(48, "TVA ENV End Level", 1)
    p(49, "TVA ENV Velocity Follow Time 1", 4)
    p(50, "TVA ENV Time Keyfollow", 4)
    p(51, "TVA Mod LFO Select", 5, usage=lfo_sel)
    p(52, "TVA Mod LFO Depth", 100)
    p(53, "TVA Mod Aftertouch Range", 14, 7, display_min=-7, display_max=7, centered=True)


def common(section, base, rows):
    p = adder(section, base, rows)
    lfo_wave = usage([(0, "TRI"), (1, "SAW"), (2, "SQU"), (3, "RND")])
    p(10, "Structure No.", 6, 0, display_min=1, display_max=7)
    p(11, "P-ENV Velocity Range", 2)
    p(12, "P-ENV Time Keyfollow", 4)
    for i in range(4):
        p(13 + i, "P-ENV Time %d" % (i + 1), 50)
    for i, n in enumerate(["P-ENV Level 0", "P-ENV Level 1", "P-ENV Level 2", "P-ENV Sustain Level",
                           "P-ENV End Level"]):
        p(17 + i, n, 100, 50, display_min=-50, display_max=50, centered=True)
    p(22, "Pitch Mod LFO Depth", 100)
    p(23, "Pitch Mod Lever", 100)
    p(24, "Pitch Mod Aftertouch", 100)
    p(25, "LFO-1 Waveform", 3, usage=lfo_wave)
    p(26, "LFO-1 Rate", 100, 50)
    p(27, "LFO-1 Delay Time", 100)
    p(28, "LFO-1 Sync", 2, usage=usage([(0, "OFF"), (1, "ON"), (2, "KEY")]))
    for n, o in ((2, 29), (3, 33)):
        p(o, "LFO-%d Waveform" % n, 3, usage=lfo_wave)
        p(o + 1, "LFO-%d Rate" % n, 100, 50)
        p(o + 2, "LFO-%d Delay Time" % n, 100)
        p(o + 3, "LFO-%d Sync" % n, 1, usage=usage([(0, "OFF"), (1, "ON")]))
    p(37, "Low EQ Frequency", 15)
    p(38, "Low EQ Gain", 24, 12, display_min=-12, display_max=12, centered=True)
    p(39, "High EQ Frequency", 21)
    p(40, "High EQ Q", 8)
    p(41, "High EQ Gain", 24, 12, display_min=-12, display_max=12, centered=True)
    p(42, "Chorus Type", 7, 0, display_min=1, display_max=8)
    p(43, "Chorus Rate", 100, 50)
    p(44, "Chorus Depth", 100, 50)
    p(45, "Chorus Balance", 100, 50)
    p(46, "Partial Mute", 3, 3, notes="Which of the tone's two partials sound")
    p(47, "Partial Balance", 100, 50)


def patch(base, rows):
    p = adder("Patch", base, rows)
    p(18, "Key Mode", 8)
    p(19, "Split Point", 60, 24, notes="0 = C2, 60 = C7")
    p(20, "Portamento Mode", 2)
    p(21, "Hold Mode", 2)
    p(22, "Upper Key Shift", 48, 24, display_min=-24, display_max=24, centered=True)
    p(23, "Lower Key Shift", 48, 24, display_min=-24, display_max=24, centered=True)
    p(24, "Upper Fine Tune", 100, 50, display_min=-50, display_max=50, centered=True)
    p(25, "Lower Fine Tune", 100, 50, display_min=-50, display_max=50, centered=True)
    p(26, "Bender Range", 12, 2)
    p(27, "Aftertouch Bend Range", 24, 12, display_min=-12, display_max=12, centered=True)
    p(28, "Portamento Time", 100)
    p(29, "Output Mode", 3)
    p(30, "Reverb Type", 31, 0, display_min=1, display_max=32)
    p(31, "Reverb Balance", 100, 50)
    p(32, "Total Volume", 100, 80)
    p(33, "Tone Balance", 100, 50)
    p(34, "Chase Mode", 2)
    p(35, "Chase Level", 100, 50)
    p(36, "Chase Time", 100, 50)


def d50():
    rows = []
    # The working area: upper partials and common, lower partials and common, patch.
    partial("Upper Partial 1", 0x0000, rows)
    partial("Upper Partial 2", 0x0040, rows)
    common("Upper Common", 0x0080, rows)
    partial("Lower Partial 1", 0x00C0, rows)
    partial("Lower Partial 2", 0x0100, rows)
    common("Lower Common", 0x0140, rows)
    patch(0x0180, rows)
    blocks = [{"address": "00 %02X %02X" % (a >> 7, a & 0x7F), "size": 64}
              for a in (0x0000, 0x0040, 0x0080, 0x00C0, 0x0100, 0x0140, 0x0180)]
    return write_list("Roland", "D-50", rows, {
        "protocol": "roland_dt1",
        "manufacturer_id": "41",
        "model_id": "14",
        "default_device_id": "00",
        "min_interval_ms": 30,
        "read_blocks": blocks,
        "setup": "On the D-50 press MIDI and set the basic channel to the synth's MIDI channel in Tavorin and "
                 "EXCLUSIVE to ON, so the D-50 takes and answers parameter data. The D-50's device number is its "
                 "basic channel: the list sends device 00, which is channel 1; on another channel set the device "
                 "id to the channel minus one. Edits go to the working patch; write it on the D-50 to keep it.",
        "source": "D-50 owner's manual, MIDI implementation: parameter address map of the working area "
                  "(00 00 00 to 00 03 24)",
        "file_source": "Roland D-50 owner's manual, MIDI implementation (DT1 and RQ1, model 14; the partial, common "
                       "and patch parameter tables of the working area). The tone and patch names and the patch's "
                       "MIDI channel settings are not in the list. The block layout and every value of a real "
                       "working-patch dump were checked against the ranges; value names are given where the "
                       "manual's panel names were certain.",
    })


if __name__ == "__main__":
    print("d50", d50())
