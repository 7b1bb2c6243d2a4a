#!/usr/bin/env python3
"""analyse.py FOLDER: judges a Qtractor trial (scripts/qtractor-trial.sh) from what it left in FOLDER: kstap's log
of the calls between Qtractor and the plug-in, gestures.txt (each gesture's kind and wall-clock start) and the
saved session's curve of Cutoff. For each gesture: the hand's last value (the last automate of Cutoff the
plug-in told in the gesture's frames), what the engine plays just before the next gesture (at least 0.9 s
after the end edit; the knob shows the same value), and the curve's value 0.5 s after the end edit (by the
transport's position the plug-in read just before it). Prints a line per gesture, a summary per kind, and
exits 1 when any gesture did not stay where the hand left it."""
import glob
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

RATE = 48000
SAMPLES_PER_TICK = RATE * 0.5 / 960  # 120 beats a minute, 960 ticks a beat
TOLERANCE = 0.002  # the curve keeps 14 bits


def tap_log(folder):
    """The log of Qtractor's own process (the one that opened the editor)."""
    logs = [p for p in glob.glob(os.path.join(folder, "tap-*.log")) if " call 14 " in open(p).read()]
    if not logs:
        sys.exit("analyse: no log of a plug-in whose editor opened in " + folder)
    return max(logs, key=os.path.getsize)


def read_log(path):
    epoch = None
    events = []  # (ms, kind, value, sample)
    last_time = None
    for line in open(path):
        f = line.split()
        if len(f) < 3:
            continue
        ms, kind = float(f[0]), f[2]
        if kind == "loaded":
            epoch = float(f[-1])
        elif kind == "time":
            last_time = float(f[3])
        elif kind == "host" and f[4] == "1" and f[3] in ("0", "43", "44"):
            name = {"0": "automate", "43": "begin", "44": "end"}[f[3]]
            events.append((ms, name, float(f[6]), last_time, " ".join(f[9:])))
        elif kind == "set" and f[3] == "1":
            events.append((ms, "set", float(f[4]), None, ""))
        elif kind == "sound":
            events.append((ms, "sound", float(f[3]), None, ""))
    return epoch, events


def read_curve(folder):
    """The nodes (sample, value) of Cutoff's curve in the saved session."""
    session = os.path.join(folder, "session", "trial.qtr")
    name = None
    for item in ET.parse(session).getroot().iter("curve-file"):
        file = item.find("filename")
        if file is not None and file.text:
            name = file.text
    if not name:
        return []
    data = open(os.path.join(folder, "session", name), "rb").read()
    nodes = []
    at = 14
    while at < len(data):
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        track, at = data[at + 8:at + 8 + size], at + 8 + size
        tick, i, status, msb = 0, 0, 0, 0
        while i < len(track):
            delta = 0
            while True:
                b = track[i]
                i += 1
                delta = (delta << 7) | (b & 0x7F)
                if b < 0x80:
                    break
            tick += delta
            if track[i] == 0xFF:
                length = track[i + 2]
                i += 3 + length
                continue
            if track[i] & 0x80:
                status = track[i]
                i += 1
            if status & 0xF0 == 0xB0:
                controller, value = track[i], track[i + 1]
                i += 2
                if controller == 6:
                    msb = value
                elif controller == 38:
                    nodes.append((tick * SAMPLES_PER_TICK, ((msb << 7) | value) / 16383))
            else:
                i += 2 if status & 0xF0 not in (0xC0, 0xD0) else 1
    return sorted(nodes)


def curve_at(nodes, sample):
    value = None
    for at, v in nodes:
        if at > sample:
            break
        value = v
    return value


def main():
    folder = sys.argv[1]
    epoch, events = read_log(tap_log(folder))
    gestures = []
    for line in open(os.path.join(folder, "gestures.txt")):
        kind, wall = line.split()
        gestures.append((kind, (float(wall) - epoch) * 1000))
    nodes = read_curve(folder)
    kinds = {}
    failed = 0
    for n, (kind, start) in enumerate(gestures):
        following = gestures[n + 1][1] if n + 1 < len(gestures) else float("inf")
        mine = [e for e in events if start <= e[0] < following]
        told = [e for e in mine if e[1] == "automate"]
        ends = [e for e in mine if e[1] == "end"]
        if not told or not ends:
            begun = len([e for e in mine if e[1] == "begin"])
            print(f"{kind:6} #{n}: no value told (begin/end: {begun}/{len(ends)})")
            continue
        hand = told[-1][2]
        end = ends[-1]
        plays = [e[2] for e in events if e[1] == "sound" and e[0] < min(following, end[0] + 1400)]
        plays = plays[-1] if plays else None
        curve = curve_at(nodes, end[3] + RATE // 2) if end[3] is not None and nodes else None
        writes = [(round(e[0] - end[0]), e[2]) for e in mine if e[1] == "set" and e[0] > end[0]]
        stayed = (plays is not None and abs(plays - hand) < 1e-4 and curve is not None
                  and abs(curve - hand) < TOLERANCE)
        failed += not stayed
        total, good = kinds.get(kind, (0, 0))
        kinds[kind] = (total + 1, good + stayed)
        inside = sum(1 for e in mine if e[1] in ("automate", "begin", "end") and "in set" in e[4])
        print(f"{kind:6} #{n}: hand {hand:.4f}, plays {plays if plays is None else f'{plays:.4f}'}, curve "
              f"{curve if curve is None else f'{curve:.4f}'}: {'stayed' if stayed else 'JUMPED'}"
              f" (told {len(told)}; edits inside the host's setParameter: {inside}; its writes after the end: "
              f"{writes[:3]})")
    for kind, (total, good) in kinds.items():
        print(f"{kind}s: {good} of {total} stayed where the hand left them")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
