"""Roland SH-32: the controllers of the owner's manual's "MIDI Transmit/Receive
Setting List" (Edit TxRx modes Mod1 and Mod2).

Only the first part of the table could be read in full (Patch Common, OSC 1&2,
OSC 1, OSC 2 and the filter up to Cutoff Key Follow); the rows after it are
left out rather than guessed. The Solo Switch (CC 126/127, mono and poly mode)
is a channel mode message and left out too. Defaults are the manual's centre
values where it names one, otherwise left to the reader."""

from paramlist import usage, write_list

MOD2_ONLY = "Received only with Edit TxRx set to Mod2"
CENTRE = "64 = centre"


def rows():
    def row(section, name, cc, lo=0, hi=127, centered=False, notes="", values=None, description=""):
        r = {"section": section, "name": name, "cc": cc, "min": lo, "max": hi, "notes": notes,
             "description": description, "default": 64 if centered else ""}
        if centered:
            r["centered"] = True
        if values:
            r["usage"] = usage(values)
        return r

    return [
        row("Patch Common", "Level", 7, description="CC 7, volume"),
        row("Patch Common", "Pan", 10, centered=True, notes=CENTRE, description="CC 10, panpot"),
        row("Patch Common", "Unison Switch", 70, 0, 1, values=[(0, "Off"), (1, "On")],
            description="CC 70, sound controller 1"),
        row("Patch Common", "Portamento Time", 5, description="CC 5, portamento time"),
        row("Patch Common", "Portamento Type", 65, values=[((0, 63), "Off"), ((64, 127), "Fulltime")],
            notes="Received only; Legato Only is set by SysEx", description="CC 65, portamento"),
        row("Patch Common", "Legato Switch", 68, values=[((0, 63), "Off"), ((64, 127), "On")],
            notes="Received only; Retrigger is set by SysEx", description="CC 68, legato"),
        row("OSC 1&2", "Oscillator 1:2 Balance", 8, 1, 127, centered=True, notes=CENTRE, description="CC 8, balance"),
        row("OSC 1&2", "Pitch Env Attack Time", 26, notes=MOD2_ONLY),
        row("OSC 1&2", "Pitch Env Decay Time", 27, notes=MOD2_ONLY),
        row("OSC 1", "Pitch Env Depth", 25, 1, 127, centered=True, notes=MOD2_ONLY + "; " + CENTRE),
        row("OSC 1", "PWM Depth", 78, description="CC 78, sound controller 9"),
        row("OSC 1", "Coarse Tune", 21, 40, 88, centered=True, notes=MOD2_ONLY + "; " + CENTRE),
        row("OSC 1", "Fine Tune", 77, 14, 114, centered=True, notes=CENTRE, description="CC 77, sound controller 8"),
        row("OSC 2", "Pitch Env Depth", 57, 1, 127, centered=True, notes=MOD2_ONLY + "; " + CENTRE),
        row("OSC 2", "PWM Depth", 79, description="CC 79, sound controller 10"),
        row("OSC 2", "Coarse Tune", 53, 40, 88, centered=True, notes=MOD2_ONLY + "; " + CENTRE),
        row("OSC 2", "Fine Tune", 76, 14, 114, centered=True, notes=CENTRE, description="CC 76, sound controller 7"),
        row("Filter", "Filter Type", 34, 0, 4, notes=MOD2_ONLY),
        row("Filter", "Cutoff Frequency", 74, description="CC 74, sound controller 5"),
        row("Filter", "Resonance", 71, description="CC 71, sound controller 2"),
        row("Filter", "Cutoff Key Follow", 30, 44, 84, centered=True, notes=MOD2_ONLY + "; " + CENTRE),
    ]


def main():
    return write_list("Roland", "SH-32", rows(), {
        "protocol": "roland_dt1",
        "manufacturer_id": "41",
        "model_id": "00 34",
        "default_device_id": "10",
        "setup": "On the SH-32 set Edit TxRx to Mod2 so that it takes every controller of this list: with Mod1 it "
                 "ignores the ones marked as Mod2 only, and with OFF it takes none of them.",
        "file_source": "Roland SH-32 owner's manual, MIDI Transmit/Receive Setting List: the controllers of Patch "
                       "Common, OSC 1&2, OSC 1, OSC 2 and the filter up to Cutoff Key Follow, the part of the "
                       "table that could be read in full. No row uses the SysEx form below yet.",
    })


if __name__ == "__main__":
    print("Roland SH-32", main())
