#!/usr/bin/env python3
"""The plug-in in GStreamer's own tools: gst-inspect, gst-typefind, gst-launch against `pellidor
render`, gst-discoverer, errors on bad input and gst-play.

    tools_test.py GROUP --pellidor CMD --source DIR --shared DIR --work DIR

Exits 0 when the group passes, 1 when it fails, 77 when its tools (or all its songs) are absent."""
import argparse
import os
import random
import resource
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
# Sanitizer builds run ten times slower: the long tables keep one case of each kind.
SHORT = bool(os.environ.get("PELLIDOR_SHORT_TABLES"))
failures = []
ran = 0


def check(ok, what):
    global ran
    ran += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def need_tools(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: missing", " ".join(missing))
        sys.exit(SKIP)


def tool_env():
    env = dict(os.environ)
    if env.get("PELLIDOR_GST_PRELOAD"):  # a sanitizer build's runtime, first in GStreamer's tools
        env["LD_PRELOAD"] = env["PELLIDOR_GST_PRELOAD"]
    return env


def run(args, timeout=120):
    return subprocess.run(args, capture_output=True, text=True, encoding="utf-8", errors="replace", timeout=timeout,
                          env=tool_env())


def song(name):
    """A song of the tree or of the shared material, or None when it is absent."""
    for base in (os.path.join(opts.source, "examples"), os.path.join(opts.source, "tests", "fixtures"),
                 os.path.join(opts.shared, "songs"),
                 os.path.join(opts.shared, "corpus")):
        path = os.path.join(base, name)
        if os.path.exists(path):
            return path
    print("skipped:", name, "is absent")
    return None


def work(name, data=None):
    path = os.path.join(opts.work, name)
    if data is not None:
        with open(path, "wb") as f:
            f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def render(path, *args):
    """The samples `pellidor render` writes, without the WAV header."""
    out = work("reference.wav")
    r = run([opts.pellidor, "render", path, "-o", out, "-q", *args])
    assert r.returncode == 0, r.stderr
    return read(out)[44:]


def launch(*pipeline, timeout=120, quiet=True):
    return run(["gst-launch-1.0", *(["-q"] if quiet else []), *pipeline], timeout=timeout)


# --- groups -----------------------------------------------------------------------------------------

def group_inspect():
    need_tools("gst-inspect-1.0")
    r = run(["gst-inspect-1.0", "pellidordec"])
    check(r.returncode == 0, "gst-inspect-1.0 pellidordec: " + r.stderr)
    for text in ("primary (256)", "Codec/Decoder/Audio", "SINK template: 'sink'", "audio/x-d00",
                 "SRC template: 'src'", "format: S16LE", "channels: 1", "rate: [ 8000, 192000 ]",
                 "current-subsong", "num-subsongs", "output-mode", "subsong-mode", "channel-mask"):
        check(text in r.stdout, "gst-inspect pellidordec shows " + text)
    loops = r.stdout.partition("num-loops")[2].partition("num-subsongs")[0]
    check(re.search(r"Default: 1\b", loops), "num-loops defaults to 1 (two passes)")
    r = run(["gst-inspect-1.0", "pellidor"])
    check("pellidor_d00: d00, d01" in r.stdout, "the plug-in lists its typefinder with its extensions")
    for field, value in (("License", "MIT/X11"), ("Binary package", "Pellidor"), ("Origin URL", "Pellidor")):
        check(re.search(rf"^\s*{field}\s+{re.escape(value)}\s*$", r.stdout, re.M),
              f"the plug-in's {field} is {value}\n{r.stdout}")
    check(os.path.isfile(os.path.join(opts.source, "LICENSE")), "the tree holds the licence the plug-in names")

    # Debug messages name our sources relative to the tree, not by the build machine's paths.
    debug = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={song('demo.d00')}", "!", "pellidordec",
                            "num-loops=0", "!", "fakesink"], capture_output=True, text=True, encoding="utf-8",
                           errors="replace", timeout=60,
                           env=dict(tool_env(), GST_DEBUG="pellidordec:7", GST_DEBUG_NO_COLOR="1"))
    lines = [line for line in debug.stderr.splitlines() if " pellidordec " in line]
    check(lines and all("src/gst/pellidordec.c:" in line for line in lines), "debug messages name src/gst/pellidordec.c")
    source = os.path.join(os.path.realpath(opts.source), "src")
    check(not any(source in line for line in lines), f"no debug message holds the path {source}")


def group_typefind():
    need_tools("gst-typefind-1.0")
    demo = song("demo.d00")
    head = read(demo)
    rng = random.Random(13)
    signature = bytes([0x4A, 0x43, 0x48, 0x26, 0x02, 0x66])
    old = bytearray(400)
    old[2] = 1
    for at in (3, 5, 7):
        old[at] = 20
    old[9:11] = (400).to_bytes(2, "little")
    found, d01, refused = "audio/x-d00, d01=(boolean)false", "audio/x-d00, d01=(boolean)true", None
    cases = [
        ("our demo", demo, found),
        ("a song under another extension", work("demo.bin", head), found),
        ("a new-layout version no D00 has: only a D01 song", work("v9.d01", head[:7] + b"\x09" + head[8:]), d01),
        ("an old-layout header", work("old.d00", bytes(old)), found),
        ("random bytes named .d00", work("random.d00", bytes(rng.getrandbits(8) for _ in range(5000))), refused),
        ("random bytes after a zero byte", work("random0", b"\0\0\1" + bytes(rng.getrandbits(8) for _ in range(3000))), refused),
        ("a song cut inside its header", work("cut.d00", head[:131]), refused),
        ("a signature one bit off", work("bit.d00", head[:3] + bytes([head[3] ^ 1]) + head[4:]), refused),
        ("an old layout without subsongs", work("nosub.d00", bytes(old[:2]) + b"\0" + bytes(old[3:])), refused),
        ("an old layout whose table lies past the end", work("past.d00", bytes(old[:7]) + b"\xff\x01" + bytes(old[9:])), refused),
        ("an empty file", work("empty.d00", b""), refused),
        ("4 KiB of zeros", work("zeros.d00", bytes(4096)), refused),
        ("a tick rate of 0", work("tick0.d00", head[:8] + b"\0" + head[9:]), refused),
        ("a time-zone database", work("tzdb.dat", bytes.fromhex("010004545a444200010005") + bytes(2000)), refused),
        ("text", os.path.join(opts.source, "README.md"), "text/plain"),
    ]
    for name, expected in (("v0_duration.d00", found), ("v1_notes.d00", found), ("v2_levels.d00", found),
                           ("v3_notes.d00", found), ("v4_notes.d00", found), ("d01_samples.d01", found),
                           ("d01_version5.d00", d01), ("d01_samples.s01", refused), ("d_e1m8.d00", found)):
        path = song(name)
        if path:
            cases.append((name, path, expected))
    r = run(["gst-typefind-1.0"] + [c[1] for c in cases])
    lines = {}
    for line in (r.stdout + r.stderr).splitlines():
        path, sep, result = line.partition(" - ")
        if sep:
            lines[path] = result
    # A version byte only a D01 song may have: the decoder plays it under a .d01 name and refuses it
    # under a .d00 name, as the typefinder's "possible" allows.
    need_tools("gst-launch-1.0")
    for name, plays in (("v9.d01", True), ("v9.d00", False)):
        path = work(name, head[:7] + b"\x09" + head[8:])
        r = launch("uridecodebin", f"uri=file://{path}", "!", "fakesink", timeout=60)
        check((r.returncode == 0) == plays, f"{name}: {'plays' if plays else 'refused'}\n{r.stdout}{r.stderr}")
    for what, path, expected in cases:
        result = lines.get(path, "no answer")
        if expected is None:
            check("audio/x-d00" not in result, f"typefind refuses {what}: {result}")
        else:
            check(result == expected, f"typefind: {what} is {expected}, not {result}")


def compare(what, got, expected):
    ok = got == expected
    detail = ""
    if not ok:
        n = min(len(got), len(expected))
        first = next((i for i in range(0, n, 2) if got[i:i + 2] != expected[i:i + 2]), n)
        detail = f": {len(got) // 2} samples against {len(expected) // 2}, first difference at sample {first // 2}"
    check(ok, what + detail)


def group_render():
    need_tools("gst-launch-1.0")
    out = work("out.raw")
    cases = [
        # song, rate, element properties, pellidor render options
        ("demo.d00", 22050, [], []),
        ("d_runnin_v2.d00", 8000, ["num-loops=0"], ["--loops", "1"]),
        ("d01_samples.d01", 48000, ["num-loops=2"], ["--loops", "3"]),
        ("d_runnin.d00", 32000, ["current-subsong=1", "num-loops=0"], ["--subsong", "1", "--loops", "1"]),
    ]
    for name, rate, props, options in cases:
        path = song(name)
        if not path:
            continue
        r = launch("filesrc", f"location={path}", "!", "pellidordec", *props, "!", f"audio/x-raw,rate={rate}", "!",
                   "filesink", f"location={out}")
        check(r.returncode == 0, f"{name}: gst-launch: {r.stdout}{r.stderr}")
        compare(f"{name} at {rate} Hz {' '.join(props)}", read(out), render(path, "--rate", str(rate), *options))

    # Looping output plays the passes the render plays; endless loops go past the library's ten passes.
    demo = song("demo.d00")
    r = launch("filesrc", f"location={demo}", "!", "pellidordec", "output-mode=looping", "num-loops=2", "!",
               "filesink", f"location={out}")
    check(r.returncode == 0, f"looping output: {r.stdout}{r.stderr}")
    compare("three passes of looping output", read(out), render(demo, "--loops", "3"))
    short = os.path.join(opts.source, "tests", "audacious", "fixtures", "two.d00")  # two seconds a pass
    eleven = len(render(short, "--loops", "1")) * 11
    open(out, "wb").close()
    endless = subprocess.Popen(["gst-launch-1.0", "-q", "filesrc", f"location={short}", "!", "pellidordec",
                                "num-loops=-1", "!", "filesink", f"location={out}"], env=tool_env())
    deadline = time.monotonic() + 30
    while endless.poll() is None and time.monotonic() < deadline and os.path.getsize(out) < eleven:
        time.sleep(0.05)
    check(endless.poll() is None and os.path.getsize(out) >= eleven, "endless loops play on past ten passes")
    endless.kill()
    endless.wait()

    # Autoplugged by the typefinder, at the rate the element prefers or the one downstream asks for,
    # by the legacy decodebin (which links downstream only after the load) and by decodebin3.
    for name in ("demo.d00", "d01_samples.d01"):
        path = song(name)
        if not path:
            continue
        for element in ("uridecodebin", "uridecodebin3"):
            for rate in (None, 22050) if SHORT else (None, 22050, 48000):
                caps = ["!", "audioconvert", "!", f"audio/x-raw,rate={rate}"] if rate else []
                r = launch(element, f"uri=file://{path}", *caps, "!", "filesink", f"location={out}")
                check(r.returncode == 0, f"{name}: {element} at {rate}: {r.stdout}{r.stderr}")
                compare(f"{name} through {element} at {rate or 'its own rate'}", read(out),
                        render(path, *(["--rate", str(rate)] if rate else [])))

    # From a pipe, whose size nobody knows: read to its end.
    with open(demo, "rb") as pipe_in:
        r = subprocess.run(["gst-launch-1.0", "-q", "fdsrc", "!", "pellidordec", "!", "filesink", f"location={out}"],
                           stdin=pipe_in, capture_output=True, timeout=60, env=tool_env())
    check(r.returncode == 0, f"fdsrc from a pipe: {r.stdout!r}{r.stderr!r}")
    compare("a song from a pipe", read(out), render(demo))

    # A D01 song's samples: the built-in sample its name picks, else none and a warning naming the file.
    d01 = song("d01_samples.d01")
    if d01:
        for name, warned in (("crooner_tune.d01", False), ("lonely.d01", True)):
            path = work(name, read(d01))
            r = launch("filesrc", f"location={path}", "!", "pellidordec", "!", "filesink", f"location={out}",
                       quiet=False)
            text = r.stdout + r.stderr
            sample = path[:-3] + "s01"
            check(r.returncode == 0, f"{name}: gst-launch: {text}")
            check(("WARNING" in text and sample in text) == warned,
                  f"{name}: a warning naming {sample}: {warned}\n{text}")
            compare(f"{name} samples", read(out), render(path))
        silent = read(out)
        check(silent != render(d01), "lonely.d01 plays without the sample file's samples")
        group_companions(d01, silent)


def group_companions(d01, silent):
    """Sample files by the library's candidate names; a FIFO is no sample file and is never waited on;
    of a huge one only what can be used is read."""
    out = work("out.raw")
    samples = read(os.path.join(os.path.dirname(d01), "d01_samples.s01"))
    with_samples = render(d01)
    folder = work("companions")
    os.makedirs(folder)
    fifo = os.path.join(folder, "fifo.s01")
    os.mkfifo(fifo)
    with open(os.path.join(folder, "huge.s01"), "wb") as f:
        f.write(samples)
        f.truncate(1 << 30)
    cases = [
        # song name, sample file names (None: that name is the FIFO), expected samples
        ("UPPER.D01", ["UPPER.S01"], with_samples),
        ("Mixed.d01", ["MIXED.S01"], with_samples),
        ("fifo.d01", [None], silent),
        ("huge.d01", [], with_samples),
    ]
    for name, companions, expected in cases:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(read(d01))
        for companion in companions:
            if companion:
                with open(os.path.join(folder, companion), "wb") as f:
                    f.write(samples)
        r = launch("filesrc", f"location={path}", "!", "pellidordec", "!", "filesink", f"location={out}", timeout=20)
        check(r.returncode == 0, f"{name}: {r.stdout}{r.stderr}")
        compare(f"{name} with its companion {companions}", read(out), expected)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        check(peak < 300 * 1024, f"{name}: gst-launch peaked at {peak} KiB")


def group_discoverer():
    need_tools("gst-discoverer-1.0")
    cases = [
        ("demo.d00", ["Duration: 0:00:29.357142", "title: Pellidor Demo", "artist: The Pellidor developers",
                      "comment: A short tune of our own", "audio codec: EdLib D00 version 4", "Seekable: yes"],
         ["TOC"]),
        ("v4_notes.d00", ["audio codec: EdLib D00 version 4"], ["title:", "artist:"]),  # blank texts
        ("d01_samples.d01", ["audio codec: EdLib D01"], []),
        ("d01_version5.d00", ["audio codec: EdLib D01"], ["version 5"]),  # the D01 replay plays it
        # The TOC's entries carry the subsongs' titles and durations.
        ("d_e1m8.d00", ["Duration: 0:06:12", "title: D_E1M8 (1/2)", "album: D_E1M8", "artist: Freedoom",
                        "track count: 2", "TOC", "stop: 0:06:12", "stop: 0:05:38", "track number: 2",
                        "title: D_E1M8 (2/2)"], ["nonstream-subsong"]),
        # Code page 437 arrives as UTF-8; control characters as U+FFFD.
        ("text.d00", ["title: Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd",
                      "artist: J\u00fcrgen \ufffd]0;pwned\ufffd", "Line one: na\u00efve"], ["\x1b", "\x07"]),
    ]
    for name, shown, absent in cases:
        path = song(name)
        if not path:
            continue
        r = run(["gst-discoverer-1.0", "-v", "-c", path])
        check(r.returncode == 0, f"{name}: gst-discoverer: {r.stderr}")
        for text in shown:
            check(text in r.stdout, f"{name}: gst-discoverer shows {text!r}\n{r.stdout}")
        for text in absent:
            check(text not in r.stdout, f"{name}: gst-discoverer does not show {text!r}")


def group_errors():
    need_tools("gst-launch-1.0")
    rng = random.Random(7)
    # Forced through the element, the errors on the bus are the playbin test's (gst-launch-1.0 itself
    # now and then hangs after the several errors such a pipeline posts). So is an empty file: with one,
    # gst-launch-1.0's playbin hangs now and then whatever the file's name and plug-ins.
    for what, data in (("garbage", bytes(rng.getrandbits(8) for _ in range(20000))),):
        path = work("bad.d00", data)
        # launch's timeout is the bound: an error, not a hang.
        r = launch("playbin", f"uri=file://{path}", "audio-sink=fakesink", "video-sink=fakesink", timeout=10)
        check(r.returncode != 0 and "ERROR" in r.stdout + r.stderr, f"{what}: an error\n{r.stdout}{r.stderr}")

    # A song cut inside its last table (the level pulses at 263) plays what it can, as the command does.
    corpus = song("v2_levels.d00")
    if corpus:
        out = work("out.raw")
        cut = work("cut.d00", read(corpus)[:266])
        r = launch("filesrc", f"location={cut}", "!", "pellidordec", "!", "filesink", f"location={out}", timeout=60)
        check(r.returncode == 0, f"a cut song plays: {r.stdout}{r.stderr}")
        compare("a cut song", read(out), render(cut))


def group_play():
    need_tools("gst-play-1.0")
    path = song("demo.d00")
    r = run(["gst-play-1.0", "--no-interactive", "--audiosink=fakesink", path], timeout=60)
    check(r.returncode == 0 and "Reached end of play list" in r.stdout, f"gst-play-1.0 plays to the end\n{r.stdout}")
    check("/ 0:00:29.3" in r.stdout, f"gst-play-1.0 shows the duration\n{r.stdout}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("group")
    parser.add_argument("--pellidor", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--work", required=True)
    opts = parser.parse_args()
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    globals()["group_" + opts.group]()
    if failures:
        print(f"{len(failures)} of {ran} checks failed")
        sys.exit(1)
    print(f"{ran} checks passed")
    sys.exit(0 if ran else SKIP)
