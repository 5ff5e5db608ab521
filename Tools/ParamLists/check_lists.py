"""Checks the shipped parameter lists (Resources/ParamLists) the way the plug-in
reads them: every row is accepted by the list reader (a name, the list's maker
and model, a CC or NRPN number or a usable SysEx address), every SysEx row can
be sent through its companion, and the catalogue sees the maker and model the
file name gives. Not needed by the build; run it after editing a list:

    python3 Tools/ParamLists/check_lists.py
"""

import csv
import json
import os
import sys

from paramlist import HEADER_FULL, HEADER_SHORT, OUT_DIR

WIDTH = {"byte": 1, "nibble2": 2, "nibble4": 4, "nibble4_32": 4, "bit14_ms_ls": 2, "nibble3": 3,
         "lsb_msb7": 2, "bit21_ms": 3, "nibble4_s16": 4, "bit17_ms3": 3, "nibble2_ls": 2, "signed7": 1,
         "msb_in_addr": 1, "bit14_ms_signed": 2, "lsb21": 3, "bit32_ms5": 5}
RANGE = {"byte": (0, 127), "nibble2": (0, 255), "nibble4": (0, 65535), "nibble4_32": (0, 268435455),
         "bit14_ms_ls": (0, 16383), "nibble3": (0, 4095), "lsb_msb7": (-8192, 16383),
         "bit21_ms": (-1048576, 2097151), "nibble4_s16": (-32768, 32767), "bit17_ms3": (-65536, 65535),
         "nibble2_ls": (0, 255), "signed7": (-64, 63), "msb_in_addr": (0, 255),
         "bit14_ms_signed": (-8192, 8191), "lsb21": (-1048576, 2097151), "bit32_ms5": (-2 ** 31, 2 ** 31 - 1)}


def number(text):
    return int(text) if text and all(c in "-0123456789" for c in text) and text.lstrip("-").isdigit() else None


def check(csv_path):
    problems = []
    name = os.path.basename(csv_path)
    with open(csv_path, encoding="utf-8", newline="") as f:
        text = f.read()
    lines = [l for l in text.splitlines() if l.strip()]
    rows = list(csv.reader(lines))
    companion_path = csv_path[:-4] + ".device.json"
    companion = None
    if os.path.exists(companion_path):
        with open(companion_path, encoding="utf-8") as f:
            companion = json.load(f)
    expected = HEADER_FULL if companion else HEADER_SHORT
    if rows[0] != expected:
        problems.append("header is not the shipped header")
    col = {h: i for i, h in enumerate(rows[0])}
    first = rows[1] if len(rows) > 1 else []
    if len(first) < 2 or "%s %s.csv" % (first[0], first[1]) != name:
        problems.append("first row does not name the file's maker and model")
    sysex = (companion or {}).get("sysex", {})
    protocol = sysex.get("protocol", "roland_dt1")
    if companion:
        if companion.get("manufacturer") != first[0] or companion.get("device") != first[1]:
            problems.append("companion names another maker or model")
        if not sysex.get("setup", "").strip():
            problems.append("companion has no setup text")
    seen = set()
    for n, r in enumerate(rows[1:], start=2):
        get = lambda c: r[col[c]].strip() if c in col and col[c] < len(r) else ""
        where = "line %d (%s)" % (n, get("parameter_name"))
        if not get("parameter_name"):
            problems.append("line %d has no name" % n)
            continue
        if (get("manufacturer"), get("device")) != (first[0], first[1]):
            problems.append(where + ": another maker or model")
        key = (get("section"), get("parameter_name"))
        if key in seen:
            problems.append(where + ": section and name twice")
        seen.add(key)
        cc, nrpn = number(get("cc_msb")), number(get("nrpn_msb"))
        address = get("sysex_address")
        if address:
            enc = get("sysex_encoding").lower()
            pieces = address.replace(",", " ").split()
            good = enc in WIDTH and 1 <= len(pieces) <= 5 and all(
                len(p) == 2 and all(c in "0123456789abcdefABCDEF" for c in p) and int(p, 16) < 0x80 for p in pieces)
            if not good:
                problems.append(where + ": SysEx address or encoding cannot be sent")
            else:
                lo, hi = RANGE[enc]
                rmin = number(get("sysex_raw_min")) or 0
                rmax = number(get("sysex_raw_max"))
                rmax = 127 if rmax is None else rmax
                rdef = number(get("sysex_raw_default"))
                rdef = rmin if rdef is None else rdef
                if not (lo <= rmin <= rdef <= rmax <= hi):
                    problems.append(where + ": raw range %d..%d (default %d) outside %s" % (rmin, rmax, rdef, enc))
                if protocol == "roland_ipr" and (len(pieces) != 1 or rmax > 127):
                    problems.append(where + ": an IPR row takes one address byte and 0-127")
                if protocol == "roland_dt1" and len(pieces) not in (3, 4):
                    problems.append(where + ": a DT1 row takes a 3 or 4 byte address")
                if not companion:
                    problems.append(where + ": SysEx row in a list without companion")
        elif cc is None and nrpn is None:
            problems.append(where + ": no CC, NRPN or SysEx address (the reader skips it)")
        elif cc is not None and not 0 <= cc <= 127 or nrpn is not None and not 0 <= nrpn <= 127:
            problems.append(where + ": controller number outside 0-127")
    return len(rows) - 1, problems


if __name__ == "__main__":
    failed = False
    for f in sorted(os.listdir(OUT_DIR)):
        if f.endswith(".csv"):
            count, problems = check(os.path.join(OUT_DIR, f))
            for p in problems:
                print("%s: %s" % (f, p))
            failed = failed or bool(problems)
    sys.exit(1 if failed else 0)
