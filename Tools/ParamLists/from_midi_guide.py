"""Lists whose rows come from the public MIDI Guide dataset (CC BY-SA 4.0).

Usage: from_midi_guide.py <midi-guide folder>

Rows keep the dataset's names, sections, ranges and value names; only the
manufacturer and model are renamed to the list's own, MIDI plumbing
controllers (bank select, data entry, (N)RPN numbers, channel mode messages)
are left out, and rows without a controller number are dropped. Lists with a
companion get the SysEx columns, empty."""

import csv
import io
import json
import os
import re
import sys

from paramlist import HEADER_FULL, HEADER_SHORT, OUT_DIR

# MIDI plumbing, not sound parameters (some synths use the numbers 96-101 for
# parameters, so the names decide).
PLUMBING = re.compile(r"^(bank select.*|data entry.*|(n)?rpn.*|all notes? off|all sound off|reset all controllers|"
                      r"local control.*|omni.*|mono mode.*|poly mode.*)$", re.IGNORECASE)

def argon8_section(name):
    """Modal's chart has no sections; these follow the synth's panel."""
    rules = [("OSC", "Oscillators"), ("WAV MOD", "Oscillators"), ("Spread", "Oscillators"),
             ("FEG", "Filter Envelope"), ("AEG", "Amp Envelope"), ("MEG", "Mod Envelope"),
             ("ALL EG", "Envelopes"), ("Cutoff", "Filter"), ("Resonance", "Filter"), ("Filter", "Filter"),
             ("LFO1", "LFO 1"), ("LFO2", "LFO 2"), ("ARP", "Arpeggiator"), ("SEQ", "Sequencer"),
             ("Swing", "Sequencer"), ("MOD Slot", "Mod Matrix"), ("Delay", "Effects"), ("FX", "Effects"),
             ("Distortion", "Effects"), ("MOD Wheel", "Controllers"), ("Main Volume", "Controllers"),
             ("Expression", "Controllers"), ("Sustain", "Controllers"), ("Joystick", "Controllers")]
    for prefix, section in rules:
        if name.startswith(prefix):
            return section
    return "Voice"


# guide file -> (manufacturer, model, has a companion, sections for rows without one)
LISTS = {
    "Access/Virus A.csv": ("Access", "Virus A & Virus B & Virus C", True, None),
    "KORG/MS2000.csv": ("Korg", "MS2000", True, None),
    "KORG/R3.csv": ("Korg", "R3", True, None),
    "Roland/JD-Xi.csv": ("Roland", "JD-Xi", True, None),
    "Waldorf/Blofeld.csv": ("Waldorf", "Blofeld", True, None),
    "Yamaha/AN1x.csv": ("Yamaha", "AN1x", True, None),
    "Yamaha/reface DX.csv": ("Yamaha", "reface DX", True, None),
    # The ARGON8 keyboards and the ARGON8M module share one MIDI chart.
    "Modal Electronics/ARGON8M.csv": ("Modal", "ARGON8", False, argon8_section),
}


def is_number(text):
    return text != "" and all(c in "-0123456789" for c in text)


def convert(guide_dir, rel, manufacturer, device, companion, sections):
    with open(os.path.join(guide_dir, rel), encoding="utf-8-sig", newline="") as f:
        rows = list(csv.DictReader(f))
    header = HEADER_FULL if companion else HEADER_SHORT
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(header)
    kept = 0
    for r in rows:
        r = {k.strip().lower(): (v or "").strip() for k, v in r.items() if k}
        if not r.get("parameter_name"):
            continue
        cc, nrpn = r.get("cc_msb", ""), r.get("nrpn_msb", "")
        if not is_number(cc) and not is_number(nrpn):
            continue
        if PLUMBING.match(r["parameter_name"]):
            continue
        r["manufacturer"], r["device"] = manufacturer, device
        if not r.get("section") and sections:
            r["section"] = sections(r["parameter_name"])
        if r.get("orientation", "").lower() not in ("centered", "0-based"):
            r["orientation"] = "0-based"
        w.writerow([r.get(k, "") for k in header])
        kept += 1
    with open(os.path.join(OUT_DIR, "%s %s.csv" % (manufacturer, device)), "w", encoding="utf-8", newline="") as f:
        f.write(buf.getvalue())
    if companion:
        path = os.path.join(OUT_DIR, "%s %s.device.json" % (manufacturer, device))
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        data["source"] = ("CC and NRPN rows from the MIDI Guide dataset (CC BY-SA 4.0), file %s; no row uses "
                          "the SysEx form below yet." % rel)
        with open(path, "w", encoding="utf-8", newline="") as f:
            json.dump(data, f, indent=2, ensure_ascii=False)
            f.write("\n")
    return kept, len(rows)


if __name__ == "__main__":
    guide = sys.argv[1]
    for rel, (m, d, c, s) in LISTS.items():
        print(m, d, *convert(guide, rel, m, d, c, s))
