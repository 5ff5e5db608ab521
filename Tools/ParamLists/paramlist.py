"""Helpers for writing Tavorin's built-in parameter lists (Resources/ParamLists).

Each maker's list is written by a small script of its own from the maker's
documented parameter table; this module holds the shared CSV and companion
writers so every list has the same header and quoting."""

import csv
import io
import json
import os

HEADER_SHORT = ["manufacturer", "device", "section", "parameter_name", "parameter_description",
                "cc_msb", "cc_lsb", "cc_min_value", "cc_max_value", "cc_default_value",
                "nrpn_msb", "nrpn_lsb", "nrpn_min_value", "nrpn_max_value", "nrpn_default_value",
                "orientation", "notes", "usage"]
HEADER_FULL = HEADER_SHORT + ["sysex_address", "sysex_address_template", "sysex_encoding",
                              "sysex_raw_min", "sysex_raw_max", "sysex_raw_default",
                              "sysex_display_min", "sysex_display_max"]

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Resources", "ParamLists")


def hexbytes(values):
    return " ".join("%02X" % v for v in values)


def usage(pairs):
    """pairs: list of (value or (lo, hi), label)"""
    parts = []
    for key, label in pairs:
        if isinstance(key, tuple):
            parts.append("%d-%d:%s" % (key[0], key[1], label))
        else:
            parts.append("%d:%s" % (key, label))
    return ";".join(parts)


def write_list(manufacturer, device, rows, sysex):
    """rows: dicts with section, name and either cc/nrpn or addr/enc fields."""
    header = HEADER_FULL if sysex else HEADER_SHORT
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(header)
    for r in rows:
        lo, hi = r.get("min", 0), r.get("max", 127)
        dflt = r.get("default", lo)
        centered = r.get("centered", False)
        rec = {k: "" for k in header}
        rec.update(manufacturer=manufacturer, device=device, section=r["section"],
                   parameter_name=r["name"], parameter_description=r.get("description", ""),
                   orientation="centered" if centered else "0-based",
                   notes=r.get("notes", ""), usage=r.get("usage", ""))
        if "cc" in r:
            rec.update(cc_msb=r["cc"], cc_min_value=lo, cc_max_value=hi, cc_default_value=dflt)
        if "nrpn" in r:
            rec.update(nrpn_msb=r["nrpn"] >> 7, nrpn_lsb=r["nrpn"] & 0x7F,
                       nrpn_min_value=lo, nrpn_max_value=hi, nrpn_default_value=dflt)
        if "addr" in r:
            rmin, rmax = r.get("raw_min", lo), r.get("raw_max", hi)
            rec.update(sysex_address=hexbytes(r["addr"]), sysex_encoding=r.get("enc", "byte"),
                       sysex_raw_min=rmin, sysex_raw_max=rmax, sysex_raw_default=r.get("raw_default", dflt),
                       sysex_display_min=r.get("display_min", lo), sysex_display_max=r.get("display_max", hi))
        w.writerow([rec[k] for k in header])
    name = "%s %s" % (manufacturer, device)
    with open(os.path.join(OUT_DIR, name + ".csv"), "w", encoding="utf-8", newline="") as f:
        f.write(buf.getvalue())
    if sysex:
        with open(os.path.join(OUT_DIR, name + ".device.json"), "w", encoding="utf-8", newline="") as f:
            json.dump({"manufacturer": manufacturer, "device": device, "source": sysex.pop("file_source"),
                       "sysex": sysex}, f, indent=2, ensure_ascii=False)
            f.write("\n")
    return len(rows)


def companion_sysex(manufacturer, device):
    """The "sysex" object of a list's shipped companion, for a list whose rows
    are all CC or NRPN: rewriting the list keeps the maker's message form."""
    with open(os.path.join(OUT_DIR, "%s %s.device.json" % (manufacturer, device)), encoding="utf-8") as f:
        return dict(json.load(f)["sysex"])
