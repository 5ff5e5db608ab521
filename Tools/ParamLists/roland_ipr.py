"""Roland's one-byte Individual Parameter messages: Juno-106 (F0 41 32 0n pp vv F7)
and the Alpha Juno / MKS-50 tone parameters (F0 41 36 0n 23 20 01 pp vv F7),
written from the owners' manuals' MIDI implementation tables."""

from paramlist import usage, write_list


def juno106():
    def p(num, section, name, **kw):
        return dict(section=section, name=name, addr=[num], enc="byte", **kw)
    rows = [
        p(0x00, "LFO", "LFO Rate"),
        p(0x01, "LFO", "LFO Delay Time"),
        p(0x02, "DCO", "DCO LFO"),
        p(0x03, "DCO", "DCO PWM"),
        p(0x04, "DCO", "DCO Noise"),
        p(0x0F, "DCO", "DCO Sub"),
        p(0x05, "VCF", "VCF Frequency", default=127),
        p(0x06, "VCF", "VCF Resonance"),
        p(0x07, "VCF", "VCF Env"),
        p(0x08, "VCF", "VCF LFO"),
        p(0x09, "VCF", "VCF Kybd"),
        p(0x0A, "VCA", "VCA Level", default=64),
        p(0x0B, "ENV", "ENV Attack"),
        p(0x0C, "ENV", "ENV Decay"),
        p(0x0D, "ENV", "ENV Sustain", default=127),
        p(0x0E, "ENV", "ENV Release"),
        p(0x10, "Switches", "Switches 1", default=0x0A,
          notes="Bit field: bit 0 16', bit 1 8', bit 2 4' (one of the three), bit 3 pulse on, bit 4 saw on, "
                "bit 5 chorus off when set, bit 6 chorus level I when set (II when clear)"),
        p(0x11, "Switches", "Switches 2", default=0x00,
          notes="Bit field: bit 0 PWM manual when set (LFO when clear), bit 1 VCA gate when set (env when clear), "
                "bit 2 VCF env polarity negative when set, bits 3-4 HPF: 0 = 3, 1 = 2, 2 = 1, 3 = 0"),
    ]
    return write_list("Roland", "Juno-106", rows, {
        "protocol": "roland_ipr",
        "manufacturer_id": "41",
        "ipr_header": "32 0n",
        "min_interval_ms": 20,
        "setup": "Set the MIDI FUNCTION switch on the rear panel to III so the Juno-106 takes exclusive messages, "
                 "and set the Juno-106's MIDI channel (the channel buttons under MIDI on the rear panel) to the "
                 "synth's MIDI channel in Tavorin. The messages carry the channel; there is no device id.",
        "source": "Juno-106 owner's manual, MIDI implementation: control change exclusive 41 32 0n, controls 00-11",
        "file_source": "Roland Juno-106 owner's manual, MIDI implementation (exclusive control change 41 32; the "
                       "16 sliders and the two switch bytes). Defaults are an initial patch, not a maker's table.",
    })


def alpha_juno_rows():
    env_mode = usage([(0, "Normal"), (1, "Inverted"), (2, "Normal with Dynamics"), (3, "Inverted with Dynamics")])
    vca_mode = usage([(0, "Env"), (1, "Gate"), (2, "Env with Dynamics"), (3, "Gate with Dynamics")])

    def p(num, section, name, hi=127, **kw):
        return dict(section=section, name=name, addr=[num], enc="byte", min=0, max=hi, **kw)
    return [
        p(0, "DCO", "DCO Env Mode", 3, usage=env_mode),
        p(1, "VCF", "VCF Env Mode", 3, usage=env_mode),
        p(2, "VCA", "VCA Env Mode", 3, usage=vca_mode),
        p(3, "DCO", "DCO Waveform Pulse", 3, usage=usage([(0, "Off")])),
        p(4, "DCO", "DCO Waveform Sawtooth", 5, usage=usage([(0, "Off")])),
        p(5, "DCO", "DCO Waveform Sub", 5, usage=usage([(0, "Off")])),
        p(6, "DCO", "DCO Range", 3, default=1, usage=usage([(0, "4'"), (1, "8'"), (2, "16'"), (3, "32'")])),
        p(7, "DCO", "DCO Sub Level", 3),
        p(8, "DCO", "DCO Noise Level", 3),
        p(9, "HPF", "HPF Cutoff Freq", 3),
        p(10, "Chorus", "Chorus", 1, usage=usage([(0, "Off"), (1, "On")])),
        p(11, "DCO", "DCO LFO Mod Depth"),
        p(12, "DCO", "DCO Env Mod Depth"),
        p(13, "DCO", "DCO After Depth"),
        p(14, "DCO", "DCO PW/PWM Depth"),
        p(15, "DCO", "DCO PWM Rate"),
        p(16, "VCF", "VCF Cutoff Freq", default=127),
        p(17, "VCF", "VCF Resonance"),
        p(18, "VCF", "VCF LFO Mod Depth"),
        p(19, "VCF", "VCF Env Mod Depth"),
        p(20, "VCF", "VCF Key Follow"),
        p(21, "VCF", "VCF After Depth"),
        p(22, "VCA", "VCA Level", default=100),
        p(23, "VCA", "VCA After Depth"),
        p(24, "LFO", "LFO Rate"),
        p(25, "LFO", "LFO Delay Time"),
        p(26, "ENV", "ENV T1"),
        p(27, "ENV", "ENV L1", default=127),
        p(28, "ENV", "ENV T2"),
        p(29, "ENV", "ENV L2", default=127),
        p(30, "ENV", "ENV T3"),
        p(31, "ENV", "ENV L3", default=127),
        p(32, "ENV", "ENV T4"),
        p(33, "ENV", "ENV Key Follow"),
        p(34, "Chorus", "Chorus Rate"),
        p(35, "Performance", "Bender Range", 12, default=2),
    ]


def alpha_juno():
    return write_list("Roland", "Alpha Juno-1 & Alpha Juno-2", alpha_juno_rows(), {
        "protocol": "roland_ipr",
        "manufacturer_id": "41",
        "ipr_header": "36 0n 23 20 01",
        "min_interval_ms": 20,
        "setup": "On the synth press MIDI and set MIDI EXCL (exclusive) to ON, and set the MIDI channel to the "
                 "synth's MIDI channel in Tavorin. The tone parameter messages carry the channel; there is no "
                 "device id.",
        "source": "Alpha Juno owner's manual, MIDI implementation: individual tone parameter (IPR, format 23, "
                  "level 20, group 01), parameters 0-35",
        "file_source": "Roland Alpha Juno-1 / Alpha Juno-2 owner's manual, MIDI implementation (IPR 41 36 0n 23 20 01, "
                       "tone parameters 0-35, ranges as the tone parameter table gives them). The bank-select and "
                       "patch-level parameters are not IPR tone parameters and are not in the list.",
    })


def mks50():
    return write_list("Roland", "MKS-50", alpha_juno_rows(), {
        "protocol": "roland_ipr",
        "manufacturer_id": "41",
        "ipr_header": "36 0n 23 20 01",
        "min_interval_ms": 20,
        "setup": "On the MKS-50 set the MIDI exclusive function to ON (MIDI functions, EXCLUSIVE) and set the "
                 "tone's MIDI channel to the synth's MIDI channel in Tavorin. The tone parameter messages carry "
                 "the channel; there is no device id.",
        "source": "MKS-50 owner's manual, MIDI implementation: individual tone parameter (IPR, format 23, level 20, "
                  "group 01), parameters 0-35",
        "file_source": "Roland MKS-50 owner's manual, MIDI implementation (IPR 41 36 0n 23 20 01, tone parameters "
                       "0-35). Patch and chord-memory parameters use another IPR level and are not in the list.",
    })


if __name__ == "__main__":
    for f in (juno106, alpha_juno, mks50):
        print(f.__name__, f())
