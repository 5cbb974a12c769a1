#!/usr/bin/env python3
"""CPU time of `pellidor opl` against the peer emulators on the same script, side by side: each run a
whole process pinned to one core (taskset), the peers and ours taking turns, the least CPU time
(user + system) of each over the rounds. Prints each peer's time and our time as a share of it.

  bench/side_by_side.py [--rounds 7] [--cpu 2] [--script ../shared/opl-reference/bench/busy9.opl]"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(ROOT, "..", "shared", "opl-reference")


def cpu_seconds(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--cpu", type=int, default=2, help="the core every run is pinned to")
    ap.add_argument("--script", default=os.path.join(SHARED, "bench", "busy9.opl"))
    ap.add_argument("--pellidor", default=os.path.join(ROOT, "build", "release", "src", "cli", "pellidor"))
    args = ap.parse_args()
    oplref = os.path.join(SHARED, "peers", "oplref")
    if not os.access(oplref, os.X_OK) or not os.path.exists(args.script):
        print("no peers or script in ../shared/opl-reference: skipped")
        return 0
    pin = ["taskset", "-c", str(args.cpu)]
    peers = ["dbopl", "ymfm", "nuked"]
    best = {}
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.s16")
        runs = {"pellidor": pin + [args.pellidor, "opl", args.script, "-o", out]}
        for p in peers:
            runs[p] = pin + [oplref, "--emu", p, args.script, out]
        for _ in range(args.rounds):
            for name, cmd in runs.items():
                t = cpu_seconds(cmd)
                best[name] = min(best.get(name, t), t)
    ours = best["pellidor"]
    print(f"script {os.path.relpath(args.script)}, {args.rounds} rounds, least CPU seconds, core {args.cpu}")
    print(f"  pellidor opl   {ours:.3f} s")
    for p in peers:
        print(f"  {p:12s}   {best[p]:.3f} s   pellidor / {p} = {ours / best[p]:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
