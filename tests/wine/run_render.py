#!/usr/bin/env python3
"""Plays a song through the plug-in in the Wine test host and compares, sample for sample, every
playback it delivered (one per subsong, as subsong navigation moves on) with the native renderer.

    run_render.py --launcher WINE_RUN --host winamp.exe --plugin in_pellidor.dll --pellidor PELLIDOR
                  --folder DIR --song FILE [--song FILE]... [--rate HZ] [--loops N]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys


def same(label, ours, native, padding=0):
    """Whether two WAV files hold the same samples at the same rate; prints a line saying so. The
    classic playback delivers whole blocks, so its last one ends in silence: padding is how many
    silent samples ours may have after the native ones (less than a block)."""
    rate_a, a_pcm = pcm(ours)
    rate_b, b_pcm = pcm(native)
    extra = a_pcm[len(b_pcm):]
    if rate_a == rate_b and a_pcm[:len(b_pcm)] == b_pcm and (not extra or (len(extra) < 2 * padding and not extra.strip(b"\0"))):
        print("ok: %s: %d samples, the same as the native renderer%s" % (label, len(a_pcm) // 2,
              " and %d of silence to the end of the block" % (len(extra) // 2) if extra else ""))
        return True
    first = next((i for i in range(0, min(len(a_pcm), len(b_pcm)), 2) if a_pcm[i:i + 2] != b_pcm[i:i + 2]),
                 min(len(a_pcm), len(b_pcm)))
    print("FAILED: %s: plug-in %d samples at %s Hz, native %d samples at %s Hz; first difference at sample %d"
          % (label, len(a_pcm) // 2, rate_a, len(b_pcm) // 2, rate_b, first // 2))
    return False


def pcm(path):
    """The data chunk of a 16-bit mono WAV file and its rate."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, rate, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size] if size != 0xFFFFFFFF else data[pos + 8:]
        if tag == b"fmt ":
            fmt, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if (fmt, channels, bits) != (1, 1, 16):
                raise ValueError("%s is not 16-bit mono PCM" % path)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    return rate, samples


def subsong_count(pellidor, song):
    info = subprocess.run([pellidor, "info", song], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"^subsongs:\s*(\d+)", info, re.M).group(1))


def block_samples(pellidor, song, rate):
    """The samples of the classic playback's blocks: the fewest whole ticks longer than 576 samples."""
    info = subprocess.run([pellidor, "info", song], check=True, capture_output=True, text=True).stdout
    per_tick = rate // int(re.search(r"^tick rate:\s*(\d+)", info, re.M).group(1))
    return per_tick if per_tick >= 576 else (576 // per_tick + 1) * per_tick


def main():
    a = argparse.ArgumentParser()
    for name in ("--launcher", "--host", "--plugin", "--pellidor", "--folder"):
        a.add_argument(name, required=True)
    a.add_argument("--song", action="append", required=True)
    a.add_argument("--rate", type=int, default=44100)
    a.add_argument("--loops", type=int, default=2)
    o = a.parse_args()

    shutil.rmtree(o.folder, ignore_errors=True)
    os.makedirs(o.folder)
    wav = os.path.join(o.folder, "played")
    host = [o.launcher, o.host, "--plugin", o.plugin, "--folder", o.folder, "--scenario", "render",
            "--wav", wav, "--rate", str(o.rate), "--loops", str(o.loops), "--timeout", "100"]
    for song in o.song:
        host += ["--song", song]
    run = subprocess.run(host, capture_output=True, text=True)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    passed, failed = 0, run.returncode

    expected = [(song, k) for song in o.song for k in range(subsong_count(o.pellidor, song))]
    played = sorted((f for f in os.listdir(o.folder) if re.fullmatch(r"played-\d+\.wav", f)),
                    key=lambda f: int(f[7:-4]))
    if len(played) != len(expected):
        print("FAILED: %d playbacks delivered, expected %d (one per subsong)" % (len(played), len(expected)))
        failed += 1
    for index, ((song, k), name) in enumerate(zip(expected, played)):
        native = os.path.join(o.folder, "native-%d.wav" % index)
        subprocess.run([o.pellidor, "render", song, "-o", native, "--rate", str(o.rate), "--loops",
                        str(o.loops), "--subsong", str(k), "-q"], check=True)
        label = "%s subsong %d at %d Hz, %d loops" % (os.path.basename(song), k, o.rate, o.loops)
        if same(label, os.path.join(o.folder, name), native, block_samples(o.pellidor, song, o.rate)):
            passed += 1
        else:
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
