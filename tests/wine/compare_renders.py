#!/usr/bin/env python3
"""Runs one scenario of the Wine test host and compares, sample for sample, every render it lists
(WAV files and a list: label, index of the --song, subsong, start in ms) with the native renderer at
the same rate and loop count.

    compare_renders.py --launcher WINE_RUN --host winamp.exe --plugin in_pellidor.dll --pellidor PELLIDOR
                       --folder DIR --scenario NAME --song FILE [--song FILE]... [--rate HZ] [--loops N]
"""
import argparse
import os
import shutil
import subprocess
import sys

from run_render import block_samples, same


def main():
    a = argparse.ArgumentParser()
    for name in ("--launcher", "--host", "--plugin", "--pellidor", "--folder", "--scenario"):
        a.add_argument(name, required=True)
    a.add_argument("--song", action="append", required=True)
    a.add_argument("--rate", type=int, default=44100)
    a.add_argument("--loops", type=int, default=2)
    o = a.parse_args()

    shutil.rmtree(o.folder, ignore_errors=True)
    os.makedirs(o.folder)
    prefix = os.path.join(o.folder, "decoded")
    host = [o.launcher, o.host, "--plugin", o.plugin, "--folder", o.folder, "--scenario", o.scenario, "--wav", prefix,
            "--rate", str(o.rate), "--loops", str(o.loops), "--timeout", "100"]
    for song in o.song:
        host += ["--song", song]
    run = subprocess.run(host, capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    passed, failed = 0, run.returncode

    listed = []
    if os.path.exists(prefix + ".txt"):
        with open(prefix + ".txt") as f:
            listed = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    if not listed:
        print("FAILED: the scenario listed no renders")
        failed += 1
    for label, song, subsong, start in listed:
        song_path = o.song[int(song)]
        native = os.path.join(o.folder, "native-%s.wav" % label)
        command = [o.pellidor, "render", song_path, "-o", native, "--rate", str(o.rate), "--loops", str(o.loops),
                   "--subsong", subsong, "-q"]
        if int(start):
            command += ["--start", start]
        subprocess.run(command, check=True)
        what = "%s: %s subsong %s from %s ms at %d Hz, %d loops" % (label, os.path.basename(song_path), subsong, start,
                                                                   o.rate, o.loops)
        # The classic playback's copies pad their last block; extended reads end with the song.
        classic = label.startswith(("playback-", "classic-")) or label == "foreign"
        padding = block_samples(o.pellidor, song_path, o.rate) if classic else 0
        if same(what, "%s-%s.wav" % (prefix, label), native, padding):
            passed += 1
        else:
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
