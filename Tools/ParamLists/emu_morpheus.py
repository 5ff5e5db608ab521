"""E-mu Morpheus: preset parameters as Parameter Data messages
(F0 18 0C dd 03 pl pm vl vm F7), from the MIDI chapter of the Morpheus Operation
Manual: the preset data table's offsets, names and ranges, the preset
parameters' base number 8192 (parameter number = 8192 + offset) and the
14-bit two's complement values sent LSB first.

Only the rows whose offset, name and range could be read in full are written:
the preset's key range and bend range (12-14), the auxiliary envelope (201-206)
and, of each layer, the double/detune, reverse, non-transpose and filter rows
(233-241). The secondary layer's rows are the primary's plus 35, as the manual
states (its parameters begin at 243). The rest of the table (the rest of the
preset and layer parameters, LFOs, function generators, patchcords) is on pages
that could not be read and is left out, as is the filter type, whose range the
manual gives only as a chart. Defaults are not in the table."""

from paramlist import companion_sysex, usage, write_list

PRESET_BASE = 8192
LAYER_STRIDE = 35
OFF_ON = [(0, "Off"), (1, "On")]


def rows():
    out = []

    def p(section, offset, name, lo, hi, values=None, notes=""):
        number = PRESET_BASE + offset
        r = {"section": section, "name": name, "addr": [number & 0x7F, number >> 7], "enc": "lsb_msb7",
             "min": lo, "max": hi, "notes": notes,
             "description": "Preset parameter %d (offset %d)" % (number, offset)}
        if values:
            r["usage"] = usage(values)
        out.append(r)

    p("Preset", 12, "Preset Low Key", 0, 127, notes="MIDI key number")
    p("Preset", 13, "Preset Hi Key", 0, 127, notes="MIDI key number")
    p("Preset", 14, "Bend Range", 0, 13, [(13, "Global")], notes="0-12 = +/- 0-12 semitones")
    for offset, stage, unit in ((201, "Delay", ""), (202, "Attack", "rate"), (203, "Hold", "time"),
                                (204, "Decay", "rate"), (205, "Sustain", "level"), (206, "Release", "rate")):
        p("Auxiliary Envelope", offset, "Aux Env " + stage, 0, 127 if offset == 201 else 99, notes=unit)
    for layer, section in ((0, "Primary Layer"), (1, "Secondary Layer")):
        shift = layer * LAYER_STRIDE
        p(section, 233 + shift, "Double+Detune", 0, 15, [(0, "Off")])
        p(section, 234 + shift, "Sound Reverse", 0, 1, OFF_ON)
        p(section, 235 + shift, "Nontranspose", 0, 1, OFF_ON)
        p(section, 237 + shift, "Filt Reverse", 0, 1, OFF_ON)
        p(section, 238 + shift, "Filt Level", 0, 255)
        p(section, 239 + shift, "Filt Morph", 0, 255)
        p(section, 240 + shift, "Filt FrqTrk", 0, 255)
        p(section, 241 + shift, "Filt Trans2", 0, 255)
    return out


def main():
    sysex = companion_sysex("E-mu", "Morpheus")
    # The message carries the device id byte (0-15, "usually 00"); the form's
    # fallback of 10h is one the Morpheus can never have.
    sysex["default_device_id"] = "00"
    sysex["setup"] = ("The Morpheus edits the active preset, the one on the basic channel shown in the display, "
                      "and takes these messages only when their device id matches its SysEx Device ID global "
                      "parameter (0-15); the list sends device id 00, so set it to 0 there or change the device id "
                      "in Tavorin to match.")
    sysex["file_source"] = ("E-mu Morpheus Operation Manual, MIDI chapter, Parameter Data (command 03), "
                            "preset parameters 8192 + offset, and the readable rows of the preset data table "
                            "(offsets 12-14, 201-206, 233-241 and the secondary layer's 268-276).")
    return write_list("E-mu", "Morpheus", rows(), sysex)


if __name__ == "__main__":
    print("E-mu Morpheus", main())
