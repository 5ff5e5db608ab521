"""Writes Resources/ParamLists/README.txt: where each shipped list comes from,
its size, and which lists are still placeholders. Run after changing a list."""

import csv
import json
import os

from paramlist import OUT_DIR

MIDI_GUIDE = "MIDI Guide dataset (CC BY-SA 4.0)"

# list -> (source, what is assumed or left out); lists not named here are placeholders.
NOTES = {
    "Roland Juno-106": ("Juno-106 owner's manual, MIDI implementation (exclusive control change 41 32)",
                        "checked: controls 00-11 and the switch bits against a published transcript of the implementation; assumed: defaults; the two switch bytes ship as bit fields, as the synth takes them"),
    "Roland Alpha Juno-1 & Alpha Juno-2": ("Alpha Juno owner's manual, MIDI implementation (IPR 41 36 0n 23 20 01, "
                                           "tone parameters 0-35)",
                                           "checked: parameters 0-35, ranges and the names of 0-10 against a published "
                                           "transcript of the table; assumed: defaults; patch-level parameters use "
                                           "another IPR level and are left out"),
    "Roland MKS-50": ("MKS-50 owner's manual, MIDI implementation (IPR 41 36 0n 23 20 01, tone parameters 0-35)",
                      "checked: as the Alpha Juno (the same tone table); assumed: defaults, the setup menu's "
                      "wording; patch and chord-memory parameters use another IPR level and are left out"),
    "Roland D-50": ("D-50 owner's manual, MIDI implementation (working-area address map 00 00 00 - 00 03 24); "
                    "block layout and every value checked against a real working-patch dump",
                    "assumed: defaults; tone and patch names and the patch's MIDI settings are left out; value "
                    "names only where certain"),
    "Roland SH-32": ("SH-32 owner's manual, MIDI Transmit/Receive Setting List (controllers in Edit TxRx modes "
                     "Mod1 and Mod2)",
                     "CC rows only and short: only the first part of the table (Patch Common, OSC 1&2, OSC 1, "
                     "OSC 2, the filter up to Cutoff Key Follow) could be read in full, and every row of it was "
                     "checked against that text; the filter envelope depth (its range was not legible) and the "
                     "rest of the table (envelopes, amp, LFOs, effects) are left out; the Solo Switch (CC 126/127) "
                     "is a channel mode message and left out; assumed: defaults other than the manual's centres; "
                     "no SysEx rows yet"),
    "Yamaha DX7": ("DX7 owner's manual, MIDI data format (parameter change, VCED voice parameters 0-144)",
                   "assumed: the whole table (not checked against a copy of the document here); defaults are the "
                   "initial voice; voice name and operator on/off bits left out"),
    "Yamaha TX81Z": ("TX81Z owner's manual, MIDI data format (parameter change, VCED group 12h and ACED group 13h)",
                     "assumed: the whole table (not checked against a copy of the document here), the ACED "
                     "table most; defaults; voice name, DX21-only chorus and pitch EG, and the foot-switch entries "
                     "left out"),
    "Access Virus A & Virus B & Virus C": (MIDI_GUIDE + ", Access/Virus A.csv",
                                           "CC rows only; assumed: the Virus B and C take the Virus A's "
                                           "page A controllers; no SysEx rows yet"),
    "Korg MS2000": (MIDI_GUIDE + ", KORG/MS2000.csv", "CC and NRPN rows only; no SysEx rows yet"),
    "Korg R3": (MIDI_GUIDE + ", KORG/R3.csv", "CC and NRPN rows only; no SysEx rows yet"),
    "Roland JD-Xi": (MIDI_GUIDE + ", Roland/JD-Xi.csv", "CC and NRPN rows only; no SysEx rows yet"),
    "Waldorf Blofeld": (MIDI_GUIDE + ", Waldorf/Blofeld.csv", "CC rows only; no SysEx rows yet"),
    "Yamaha AN1x": (MIDI_GUIDE + ", Yamaha/AN1x.csv", "CC rows only; no SysEx rows yet"),
    "Yamaha reface DX": (MIDI_GUIDE + ", Yamaha/reface DX.csv", "CC rows only; no SysEx rows yet"),
    "Dave Smith Instruments Evolver": (MIDI_GUIDE + ", Dave Smith Instruments/Evolver.csv",
                                       "CC rows only: the chart's 50 panel controllers; sections added after the "
                                       "synth's panel (the chart has none); the Evolver's NRPN and SysEx program "
                                       "parameters are not in the chart and not written yet"),
    "Roland GAIA SH-01": (MIDI_GUIDE + ", Roland/GAIA SH-01.csv",
                          "CC rows only and short: the chart gives the six controllers the GAIA takes (modulation, "
                          "portamento time, volume, panpot, expression, hold 1); the patch's tone parameters are "
                          "SysEx-only (model 00 00 41) and not written yet, since no complete copy of the address "
                          "map could be checked"),
    "Roland JD-XA": (MIDI_GUIDE + ", Roland/JD-XA.csv",
                     "CC and NRPN rows only; sections added from the controllers' names (the chart has none); "
                     "names as the dataset gives them (two, \"Cutoff Fine OSC2 Cutoff\" and \"Drive OSC2 HPF "
                     "Cutoff\", join two panel labels); the parts' SysEx parameters are not written yet"),
    "Roland JUPITER-X & JUPITER-Xm": (MIDI_GUIDE + ", Roland/Jupiter-X (Jupiter-Xm).csv",
                                      "CC rows only and short: the chart's controllers change the part's level, "
                                      "pan, portamento and effect sends and offset its cutoff, resonance, envelope "
                                      "times and vibrato; the tone parameters are SysEx-only and not written yet; "
                                      "the dataset's one chart names both models; sections added from the "
                                      "controllers' names"),
    "Roland JV-1010": (MIDI_GUIDE + ", Roland/JV-1010.csv",
                       "CC rows only and short: the chart's controllers (part level, pan, portamento, effect sends, "
                       "offsets of cutoff, resonance and envelope times, the four tones' levels on 80-83); the "
                       "patch's tone parameters are SysEx-only and not written yet; sections added from the "
                       "controllers' names"),
    "Roland XV-5050": (MIDI_GUIDE + ", Roland/XV-5050.csv",
                       "CC rows only and short: the chart's controllers (part level, pan, portamento, effect sends, "
                       "offsets of cutoff, resonance, envelope times and vibrato, the assignable controllers "
                       "80-83 and 85-88); the patch's tone parameters are SysEx-only and not written yet; sections "
                       "added from the controllers' names; shipped as the dataset gives them although its foot "
                       "controller (3) and portamento time (4) differ from the numbers Roland's sister models use "
                       "(4 and 5): not checked against the XV-5050's own chart"),
    "Kawai K5000S & K5000W & K5000R": (MIDI_GUIDE + ", Kawai/K5000S & K5000R.csv",
                                       "CC and NRPN rows only; the chart names the K5000S and K5000R: assumed, not "
                                       "checked, that the K5000W answers the same controllers (it has no macro "
                                       "knobs of its own, so the Macro and Switches rows are the S's and R's "
                                       "panel); the dataset's sections, and Offsets and Switches for its NRPN rows "
                                       "(which have none); the single's SysEx parameters are not written yet"),
    "Modal ARGON8": (MIDI_GUIDE + ", Modal Electronics/ARGON8M.csv",
                     "assumed: the ARGON8 keyboards share the ARGON8M module's chart; sections added after the "
                     "synth's panel (the chart has none)"),
}

HEAD = """Parameter lists that ship inside Tavorin
========================================

Each "<Manufacturer> <Model>.csv" is a parameter list in the MIDI Guide column
format; the 66 lists with a "<Manufacturer> <Model>.device.json" companion have
the SysEx columns too, and the companion says how the synth takes parameter
SysEx (its "sysex" object: protocol, header or template, device id, setup
advice for the user). The files are embedded in the plug-in in the byte order of
their names, with this file last; the program never reads this file.

Every written list covers the synth's sound parameters as its maker documents
them, in the maker's sections, with the maker's value names where the maker
names the values. "verified" is set in a companion only after a check value by
value against the maker's document or the synth; no shipped companion has it.

Licence of MIDI Guide rows: the lists marked "MIDI Guide" below take their rows
from the public MIDI Guide dataset (CC BY-SA 4.0); those rows keep that licence
(device-specific portions may belong to the devices' makers).

Scripts: Tools/ParamLists/ writes the lists from the makers' tables
(roland_ipr.py, roland_d50.py, roland_sh32.py, yamaha_fm.py, from_midi_guide.py) and checks every
list as the plug-in reads it (check_lists.py); write_readme.py writes this file.
The build does not need them.

Placeholders: a list marked "placeholder" holds one row (CC 7, volume) and its
companion the maker's message form only; no maker's document for its parameter
map could be checked while the lists were written. Replace it from the maker's
MIDI implementation before relying on it.

"""


def main():
    rows = []
    for f in sorted(os.listdir(OUT_DIR)):
        if not f.endswith(".csv"):
            continue
        name = f[:-4]
        with open(os.path.join(OUT_DIR, f), encoding="utf-8", newline="") as fh:
            data = list(csv.DictReader(fh))
        sections = []
        for r in data:
            if r["section"] not in sections:
                sections.append(r["section"])
        companion = os.path.join(OUT_DIR, name + ".device.json")
        protocol = "CC/NRPN"
        if os.path.exists(companion):
            with open(companion, encoding="utf-8") as fh:
                protocol = json.load(fh)["sysex"].get("protocol", "roland_dt1")
        sysex = sum(1 for r in data if r.get("sysex_address"))
        if name in NOTES:
            source, assumed = NOTES[name]
        else:
            source, assumed = "placeholder", "not written yet"
        rows.append((name, len(data), len(sections), sysex, protocol, source, assumed))

    out = [HEAD, "List | rows | sections | SysEx rows | protocol | source | assumed / left out", ""]
    for name, n, s, x, p, src, a in rows:
        out.append("- %s | %d | %d | %d | %s | %s | %s" % (name, n, s, x, p, src, a))
    written = [r for r in rows if r[5] != "placeholder"]
    out.append("")
    out.append("%d lists written, %d placeholders." % (len(written), len(rows) - len(written)))
    with open(os.path.join(OUT_DIR, "README.txt"), "w", encoding="utf-8", newline="") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
