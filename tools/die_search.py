#!/usr/bin/env python3
"""Random register traffic against the die rig: renders each script with the rig and with
`pellidor opl` and reports every script whose outputs differ, shrunk to a short script.

  tools/die_search.py --count 5000 [--seed 1] [--jobs 6] [--out /tmp/die-diffs]

Scripts mix instruments on all nine channels, bursts, gaps of 0 to 2000 samples, rhythm switches,
waveform-enable toggles, timers and CSM, note-select, and writes to every address 0x00-0xFF. 0x01
gets its waveform-enable bit only, unless --test-bits MASK lets writes (rarely) set the test bits in
MASK too (bits 0-3 and 7 are not modelled; bits 4 and 6 do not reach the output). Needs
../shared/opl-reference."""
import argparse
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RIG = os.path.join(ROOT, "..", "shared", "opl-reference", "die", "rig", "dierender")
PELLIDOR = os.path.join(ROOT, "build", "release", "src", "cli", "pellidor")

TEST_BITS = 0  # test bits of 0x01 the scripts may set (--test-bits)

OPERATOR_OFFSETS = [o for o in range(0x16) if (o & 7) < 6]


def operator_write(rnd):
    base = rnd.choice([0x20, 0x40, 0x60, 0x80, 0xE0])
    value = rnd.randrange(256)
    if base == 0x40 and rnd.random() < 0.7:
        value &= 0xDF  # mostly audible levels
    if base == 0x60 and rnd.random() < 0.7:
        value |= 0x80  # mostly quick attacks
    return base + rnd.choice(OPERATOR_OFFSETS), value


def channel_write(rnd, rhythm_bias):
    channel = rnd.choice([6, 7, 8]) if rhythm_bias and rnd.random() < 0.5 else rnd.randrange(9)
    kind = rnd.choice([0xA0, 0xB0, 0xB0, 0xC0])
    value = rnd.randrange(256)
    if kind == 0xB0:
        value = (value & 0x1F) | (0x20 if rnd.random() < 0.6 else 0)
    if kind == 0xC0:
        value &= 0x0F
    return kind + channel, value


def rhythm_write(rnd, state):
    value = rnd.randrange(256) & 0xDF
    if rnd.random() < 0.6:
        value |= 0x20
    return 0xBD, value


def any_write(rnd):
    reg = rnd.randrange(256)
    value = rnd.randrange(256)
    if reg == 0x01:
        value &= 0x20 | TEST_BITS
    if reg == 0x04 and rnd.random() < 0.5:
        value &= 0x7F
    return reg, value


def timer_writes(rnd):
    out = [(rnd.choice([0x02, 0x03]), rnd.randrange(256))]
    if rnd.random() < 0.6:
        out.append((0x08, rnd.choice([0x80, 0xC0, 0x00, 0x40])))
    out.append((0x04, rnd.choice([0x01, 0x02, 0x03, 0x80, 0x41, 0x21, 0x00])))
    return out


def make_script(seed):
    """A random script as a list of ('w', reg, value) and ('s', n)."""
    rnd = random.Random(seed)
    rhythm_bias = rnd.random() < 0.45
    events = []
    if rnd.random() < 0.8:
        events.append(("w", 0x01, 0x20))
    for _ in range(rnd.randrange(4, 30)):  # instruments
        reg, value = operator_write(rnd)
        events.append(("w", reg, value))
    for _ in range(rnd.randrange(1, 9)):
        for reg, value in (channel_write(rnd, rhythm_bias), channel_write(rnd, rhythm_bias)):
            events.append(("w", reg, value))
    rhythm = False
    budget = rnd.randrange(3000, 40000)
    total = 0
    while total < budget:
        r = rnd.random()
        burst = []
        if r < 0.30:
            burst.append(operator_write(rnd))
        elif r < 0.55:
            burst.append(channel_write(rnd, rhythm_bias))
        elif r < (0.75 if rhythm_bias else 0.60):
            burst.append(rhythm_write(rnd, rhythm))
        elif r < 0.80:
            value = rnd.choice([0x00, 0x20])
            if TEST_BITS and rnd.random() < 0.25:
                value |= rnd.randrange(256) & TEST_BITS
            burst.append((0x01, value))
        elif r < 0.85:
            burst.extend(timer_writes(rnd))
        elif r < 0.88:
            burst.append((0x08, rnd.randrange(256) & 0xC0))
        else:
            burst.append(any_write(rnd))
        for reg, value in burst:
            events.append(("w", reg, value))
        g = rnd.random()
        gap = 0 if g < 0.35 else rnd.randrange(1, 8) if g < 0.6 else rnd.randrange(8, 300) if g < 0.9 else rnd.randrange(300, 2001)
        if gap:
            events.append(("s", gap))
            total += gap
    events.append(("s", rnd.randrange(1, 200)))
    return events


def text(events):
    lines, wait = [], 0
    for e in events:
        if e[0] == "s":
            wait += e[1]
            continue
        if wait:
            lines.append(f"s {wait}\n")
            wait = 0
        lines.append(f"w {e[1]:02X} {e[2]:02X}\n")
    if wait:
        lines.append(f"s {wait}\n")
    return "".join(lines)


def rhythm_switches(events):
    on, count = False, 0
    for e in events:
        if e[0] == "w" and e[1] == 0xBD:
            now = bool(e[2] & 0x20)
            count += now and not on
            on = now
    return count


def render(tool, script_text, work):
    path = os.path.join(work, "s.opl")
    with open(path, "w") as f:
        f.write(script_text)
    out = os.path.join(work, "o.s16")
    if tool == "die":
        cmd = [RIG, path, out]
    else:
        cmd = [PELLIDOR, "opl", path, "-o", out]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def first_difference(a, b):
    n = min(len(a), len(b)) // 2
    for i in range(n):
        if a[2 * i:2 * i + 2] != b[2 * i:2 * i + 2]:
            return i
    return None if len(a) == len(b) else n


def differs(events, work):
    t = text(events)
    return first_difference(render("die", t, work), render("ours", t, work))


def truncate(events, samples):
    out, total = [], 0
    for e in events:
        if e[0] == "s":
            n = min(e[1], samples - total)
            if n <= 0:
                break
            out.append(("s", n))
            total += n
        else:
            out.append(e)
    return out


def shrink(events, at, work):
    """Drops writes and shortens gaps while the outputs still differ."""
    events = truncate(events, at + 8)
    changed = True
    while changed:
        changed = False
        i = 0
        while i < len(events):
            if events[i][0] == "w":
                trial = events[:i] + events[i + 1:]
                d = differs(trial, work)
                if d is not None:
                    events, changed = truncate(trial, d + 8), True
                    continue
            i += 1
    return events


def check(seed, shrink_diffs):
    events = make_script(seed)
    with tempfile.TemporaryDirectory() as work:
        at = differs(events, work)
        small = shrink(events, at, work) if at is not None and shrink_diffs else None
    return seed, rhythm_switches(events), sum(e[1] for e in events if e[0] == "s"), at, small


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1, help="first seed; script k uses seed + k")
    ap.add_argument("--jobs", type=int, default=6, help="rig processes at once (at most 6)")
    ap.add_argument("--out", default=None, help="folder for the differing scripts, full and shrunk")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--pellidor", default=PELLIDOR, help="the command to check")
    ap.add_argument("--test-bits", type=lambda v: int(v, 0), default=0,
                    help="mask of 0x01's test bits the scripts may set (e.g. 0x50)")
    args = ap.parse_args()
    globals()["PELLIDOR"] = args.pellidor
    globals()["TEST_BITS"] = args.test_bits & 0xDF
    if not os.access(RIG, os.X_OK):
        print("no die rig at", RIG)
        return 0
    jobs = max(1, min(args.jobs, 6))
    if args.out:
        os.makedirs(args.out, exist_ok=True)
    scripts = with_rhythm = samples = 0
    diffs = []
    with ThreadPoolExecutor(jobs) as pool:
        for seed, switches, length, at, small in pool.map(lambda s: check(s, not args.no_shrink),
                                                           range(args.seed, args.seed + args.count)):
            scripts += 1
            with_rhythm += switches > 0
            samples += length
            if at is not None:
                diffs.append(seed)
                print(f"seed {seed}: first difference at sample {at}", flush=True)
                if args.out:
                    with open(os.path.join(args.out, f"{seed}.opl"), "w") as f:
                        f.write(text(make_script(seed)))
                    if small:
                        with open(os.path.join(args.out, f"{seed}.short.opl"), "w") as f:
                            f.write(text(small))
                if small:
                    print(text(small), end="", flush=True)
            if scripts % 250 == 0:
                print(f"{scripts} scripts, {with_rhythm} switching rhythm on, {len(diffs)} differ", flush=True)
    print(f"{scripts} scripts ({samples} samples), {with_rhythm} switching rhythm on, {len(diffs)} differ")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
