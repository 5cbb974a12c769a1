#!/usr/bin/env python3
"""Runs the real Audacious headless with our plug-in and checks what it does with D00/D01 songs.

Each check starts its own Audacious in a private D-Bus session, home and configuration folder, with
the file-writer output writing 16-bit WAV files, and drives it with audtool. Audacious finds its
plug-ins beside its own binary, so the plug-in is installed (cmake --install) into a private prefix
that also holds a copy of the audacious binary and links to the system's plug-ins: every input
plug-in Audacious' own package installs competes with ours, as on a user's machine.

    audacious_test.py CHECK --build DIR --pellidor EXE --fixtures DIR --work DIR [--shared DIR]
    CHECK: playlist | renamed | settings | playback | seek | screenshot (needs a display: run it under xvfb-run)
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

SKIP = 77
# The file writer is never chosen at start-up, so ALSA starts and the file writer replaces it. None:
# every plug-in of that kind.
SYSTEM_PLUGINS = {"Output": ["filewriter.so", "alsa.so"], "General": ["gtkui.so"], "Container": None,
                  "Input": None, "Transport": None}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, encoding="utf-8", errors="replace",
                          timeout=120, **kwargs).stdout


def read_wav(path):
    """(rate, channels, bits, samples as bytes) of a PCM WAV file."""
    data = open(path, "rb").read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif chunk == b"data":
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    check(fmt is not None and samples is not None, f"{path} lacks a fmt or data chunk")
    return fmt[2], fmt[1], fmt[5], samples


class Prefix:
    """A private install prefix in which a copy of Audacious finds our plug-in and a few of the system's."""

    def __init__(self, args, folder):
        self.root = folder
        self.preload = args.preload
        system_prefix, system_plugins = (run("pkg-config", "--variable=" + v, "audacious").strip()
                                         for v in ("prefix", "plugin_dir"))
        plugins = os.path.join(folder, os.path.relpath(system_plugins, system_prefix))
        shutil.rmtree(folder, ignore_errors=True)
        run(args.cmake, "--install", args.build, "--component", "audacious", "--prefix", folder)
        self.plugin = os.path.join(plugins, "Input", "pellidor.so")
        check(os.path.isfile(self.plugin), f"cmake --install did not put the plug-in at {self.plugin}")
        for kind, names in SYSTEM_PLUGINS.items():
            os.makedirs(os.path.join(plugins, kind), exist_ok=True)
            system = os.path.join(system_plugins, kind)
            if names is None:
                names = sorted(n for n in os.listdir(system) if n.endswith(".so")) if os.path.isdir(system) else []
            for name in names:
                os.symlink(os.path.join(system_plugins, kind, name), os.path.join(plugins, kind, name))
        os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
        os.makedirs(os.path.join(folder, "share"), exist_ok=True)
        shutil.copy(os.path.join(system_prefix, "bin", "audacious"), os.path.join(folder, "bin"))
        share = os.path.join(system_prefix, "share", "audacious")
        if os.path.isdir(share):
            os.symlink(share, os.path.join(folder, "share", "audacious"))
        self.audacious = os.path.join(folder, "bin", "audacious")


class Session:
    """One headless Audacious with private folders; audtool talks to it over the private bus."""

    def __init__(self, prefix, folder, settings, interface="-H"):
        self.folder = folder
        self.out = os.path.join(folder, "out")
        shutil.rmtree(folder, ignore_errors=True)
        home = os.path.join(folder, "home")
        config = os.path.join(home, ".config")
        for d in (self.out, os.path.join(config, "audacious"), os.path.join(folder, "runtime")):
            os.makedirs(d)
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        sections = {
            "audacious": {"output_bit_depth": "16", "slow_probe": "TRUE"},
            "filewriter": {"file_path": "file://" + self.out, "fileext": "0", "filenamefromtags": "FALSE"},
            "pellidor": settings,
        }
        with open(os.path.join(config, "audacious", "config"), "w") as f:
            for name, values in sections.items():
                f.write(f"[{name}]\n" + "".join(f"{k}={v}\n" for k, v in values.items()) + "\n")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
        if interface == "-H":
            self.env.pop("DISPLAY", None)
        self.log_path = os.path.join(folder, "audacious.log")
        self.log = open(self.log_path, "w")
        player_env = dict(self.env)
        if prefix.preload:  # a sanitizer build's plug-in needs its runtime loaded first
            player_env.update(LD_PRELOAD=prefix.preload, ASAN_OPTIONS="detect_leaks=0")
        self.process = subprocess.Popen([prefix.audacious, interface, "-V"], env=player_env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        try:
            # It answers while it still registers plug-ins on its first start: enable the file
            # writer until it holds.
            self.wait_for(lambda: self.try_tool("plugin-enable", "filewriter", "on") is not None
                          and self.try_tool("plugin-is-enabled", "filewriter") is not None, "the file writer")
            if self.tool("playlist-auto-advance-status") == "on":
                self.tool("playlist-auto-advance-toggle")
        except Failure:
            self.process.kill()
            self.process.wait()
            raise

    def try_tool(self, *args):
        r = subprocess.run(["audtool", *args], env=self.env, capture_output=True, text=True, encoding="utf-8",
                           errors="replace", timeout=30)
        return r.stdout.strip() if r.returncode == 0 else None

    def tool(self, *args):
        out = self.try_tool(*args)
        check(out is not None, f"audtool {' '.join(args)} failed")
        return out

    def wait_for(self, condition, what, seconds=30):
        end = time.monotonic() + seconds
        while not condition():
            check(self.process.poll() is None, f"Audacious ended while waiting for {what}; see {self.log_path}")
            check(time.monotonic() < end, f"timed out waiting for {what() if callable(what) else what}")
            time.sleep(0.05)

    def add(self, paths, entries, songs):
        """Adds files, waits for the playlist to hold that many entries and for the first songs of
        them to have been read (the player reads entries in the background)."""
        for p in paths:
            self.tool("playlist-addurl", p)
        self.wait_for(lambda: self.tool("playlist-length") == str(entries),
                      lambda: f"{entries} entries, not {self.tool('playlist-length')}: {self.tool('playlist-display')}")
        for i in range(1, songs + 1):
            self.wait_for(lambda: self.entry(i, "codec") != "", f"entry {i} to be read")

    def entry(self, index, field):
        return self.tool("playlist-tuple-data", field, str(index))

    def play(self, index):
        """Plays one entry to its end; the WAV file it wrote, or None."""
        for name in os.listdir(self.out):
            os.remove(os.path.join(self.out, name))
        self.tool("playlist-jump", str(index))
        self.tool("playback-play")
        self.wait_for(lambda: self.tool("playback-status") == "stopped", "the end of playback", 120)
        return self.written()

    def written(self):
        """The WAV file the file writer wrote, once it has closed it (its sizes are filled in then)."""
        files = [n for n in os.listdir(self.out) if n.endswith(".wav")]
        check(len(files) <= 1, f"several output files: {files}")
        if not files:
            return None
        path = os.path.join(self.out, files[0])

        def closed():
            with open(path, "rb") as f:
                head = f.read(8)
            return len(head) == 8 and struct.unpack("<I", head[4:])[0] == os.path.getsize(path) - 8
        self.wait_for(closed, f"{path} to be closed")
        return path

    def log_text(self):
        self.log.flush()
        return open(self.log_path, errors="replace").read()

    def close(self):
        self.try_tool("shutdown")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("Audacious did not shut down")
        self.log.close()


def render(args, song, *options):
    """The samples `pellidor render` writes for a song."""
    out = os.path.join(args.work, "render.wav")
    run(args.pellidor, "render", song, "-o", out, "-q", *options)
    return read_wav(out)[3]


def length_ms(args, song, subsong, loops, rate=44100):
    """A subsong's length in ms: the samples its render holds, rounded."""
    frames = len(render(args, song, "--subsong", str(subsong), "--loops", str(loops), "--rate", str(rate))) // 2
    return (frames * 1000 + rate // 2) // rate


NON_SONGS = {
    "zeros.d00": bytes(4096),
    "garbage.d00": bytes((i * 7919 + 13) % 251 for i in range(3000)),
    "garbage.dat": bytes((i * 7919 + 13) % 251 for i in range(3000)),
    "tzdb.d00": bytes.fromhex("010004545a444200010005") + bytes(3000),
}


def songs(args):
    """The songs of the checks in a folder of the work area: our fixture, renamed copies and, when the
    shared songs are present, a version-0 song and a D01 song with and without its sample file."""
    folder = os.path.join(args.work, "songs")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    s = {"two": os.path.join(folder, "two.d00"), "renamed": os.path.join(folder, "renamed.dat")}
    shutil.copy(os.path.join(args.fixtures, "two.d00"), s["two"])
    shutil.copy(s["two"], s["renamed"])
    for name, data in NON_SONGS.items():
        s[name] = os.path.join(folder, name)
        with open(s[name], "wb") as f:
            f.write(data)
    # A tick rate of 0: our song with its rate byte cleared.
    s["tick0.d00"] = os.path.join(folder, "tick0.d00")
    with open(s["two"], "rb") as f:
        two = bytearray(f.read())
    two[8] = 0
    with open(s["tick0.d00"], "wb") as f:
        f.write(two)
    s["text"] = os.path.join(folder, "text.d00")
    shutil.copy(os.path.join(args.fixtures, "..", "..", "fixtures", "text.d00"), s["text"])
    shared = os.path.join(args.shared, "songs")
    if os.path.isfile(os.path.join(shared, "d01_samples.s01")):
        for name, source in (("v0", "v0_duration.d00"), ("d01", "d01_samples.d01"), ("crooner", "d01_samples.d01"),
                             ("lonely", "d01_samples.d01")):
            s[name] = os.path.join(folder, {"crooner": "Crooner.d01", "lonely": "lonely.d01"}.get(name, source))
            shutil.copy(os.path.join(shared, source), s[name])
        shutil.copy(os.path.join(shared, "d01_samples.s01"), folder)
        # Companions by the library's candidate names: upper case, a FIFO (no sample file, never waited
        # on) and a 1 GiB sparse file of which only what can be used is read.
        companions = os.path.join(folder, "companions")
        os.makedirs(companions)
        samples = open(os.path.join(shared, "d01_samples.s01"), "rb").read()
        for name, companion in (("UPPER.D01", "UPPER.S01"), ("Mixed.d01", "MIXED.S01"), ("fifo.d01", None),
                                ("huge.d01", "huge.s01")):
            s[name] = os.path.join(companions, name)
            shutil.copy(os.path.join(shared, "d01_samples.d01"), s[name])
            if companion:
                with open(os.path.join(companions, companion), "wb") as f:
                    f.write(samples)
                    if name == "huge.d01":
                        f.truncate(1 << 30)
        os.mkfifo(os.path.join(companions, "fifo.s01"))
    return s


def check_playlist(args, prefix):
    """Subsongs expand to entries with their titles and own lengths; the text arrives converted, with no
    control character; renamed songs are found by content before the other plug-ins' weaker probes
    (the full set of Audacious' plug-ins is installed) and play; non-songs are refused."""
    s = songs(args)
    loops = 3
    session = Session(prefix, os.path.join(args.work, "session"), {"loop_count": str(loops)})
    try:
        non_songs = ["garbage.dat", "garbage.d00", "zeros.d00", "tzdb.d00", "tick0.d00"]
        order = ["two", "v0", "d01", "renamed", "text"] + non_songs
        # (song, subsong, title, author, codec)
        two = "Two Subsongs", "Pellidor Tests", "EdLib D00 version 4"
        expected = [("two", 0, "Two Subsongs 1/2") + two[1:], ("two", 1, "Two Subsongs 2/2") + two[1:]]
        if "v0" in s:
            expected += [("v0", 0, "Untitled", "Unknown Composer", "EdLib D00 version 0"),
                         ("d01", 0, "Untitled", "Unknown Composer", "EdLib D01")]
        expected += [("renamed", 0, "Two Subsongs 1/2") + two[1:], ("renamed", 1, "Two Subsongs 2/2") + two[1:],
                     ("text", 0, "Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd",
                      "J\u00fcrgen \ufffd]0;pwned\ufffd", "EdLib D00 version 4")]
        session.add([s[k] for k in order if k in s], len(expected) + len(non_songs), len(expected))
        for i, (song, subsong, title, author, codec) in enumerate(expected, 1):
            got = {f: session.entry(i, f) for f in ("title", "artist", "length", "codec", "quality", "channels")}
            want = {"title": title, "artist": author, "length": str(length_ms(args, s[song], subsong, loops)),
                    "codec": codec, "quality": "sequenced", "channels": "1"}
            check(got == want, f"entry {i}: {got}, expected {want}")
            comment = session.entry(i, "comment")
            check(not any(ord(c) < 0x20 and c != "\n" for c in title + author + comment),
                  f"entry {i}: a control character in {title!r}, {author!r} or {comment!r}")
            if song in ("two", "renamed"):
                check(comment == "Two subsongs for the Audacious tests.", f"entry {i}: comment")
                check(session.entry(i, "subsong-id") == str(subsong + 1), f"entry {i}: subsong id")
            if song == "text":
                check("Line one: na\u00efve" in comment and "\x1b" not in comment, f"entry {i}: comment {comment!r}")
        log = session.log_text()
        check("Matched Pellidor! .D00 File Player by content" in log, "the renamed song was not found by its content")
        renamed = [i for i, e in enumerate(expected, 1) if e[0] == "renamed"][1]
        wav = session.play(renamed)
        check(wav is not None and read_wav(wav)[3] == render(args, s["two"], "--subsong", "1", "--loops", str(loops)),
              "the renamed song does not play as rendered")
        # Non-songs stay entries no plug-in can read: no song information, and playing them fails.
        for i, name in enumerate(non_songs, len(expected) + 1):
            check(session.entry(i, "codec") == "", f"entry {i} ({name}) has song information")
            check(session.play(i) is None, f"entry {i} ({name}) played")
        log = session.log_text()
        for name in non_songs:
            check(f"Error playing file://{s[name]}" in log, f"{name}: no playback error in the log")
    finally:
        session.close()


def check_renamed(args, prefix):
    """Every shared D00 song renamed to .dat is ours by content, before the other plug-ins' weaker probes
    (the full set of Audacious' plug-ins is installed): each of its subsongs an entry with our codec."""
    import glob
    import json
    sources = sorted(glob.glob(os.path.join(args.shared, "songs", "*.d00"))
                     + glob.glob(os.path.join(args.shared, "corpus", "*.d00")))
    if not sources:
        print("skipped: no shared songs")
        return
    folder = os.path.join(args.work, "renamed")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    paths, entries = [], []
    for source in sources:
        path = os.path.join(folder, os.path.basename(source)[:-4] + ".dat")
        shutil.copy(source, path)
        count = json.loads(run(args.pellidor, "info", "--json", source).splitlines()[0])["subsongCount"]
        paths.append(path)
        entries += [path] * max(count, 1)
    session = Session(prefix, os.path.join(args.work, "session"), {})
    try:
        session.add(paths, len(entries), len(entries))
        for i, path in enumerate(entries, 1):
            codec = session.entry(i, "codec")
            check(codec.startswith("EdLib"), f"{os.path.basename(path)}: entry {i} is {codec!r}")
    finally:
        session.close()


def check_settings(args, prefix):
    """A new loop count gives every entry of ours its new length, not only the one playing."""
    s = songs(args)
    session = Session(prefix, os.path.join(args.work, "session"), {"loop_count": "2"})
    try:
        entries = [("two", 0), ("two", 1)] + ([("v0", 0)] if "v0" in s else [])
        session.add([s["two"]] + ([s["v0"]] if "v0" in s else []), len(entries), len(entries))
        for loops in (2, 4, 1):
            if loops != 2:
                session.tool("config-set", "pellidor:loop_count", str(loops))
            want = [str(length_ms(args, s[song], subsong, loops)) for song, subsong in entries]
            session.wait_for(lambda: [session.entry(i, "length") for i in range(1, len(entries) + 1)] == want,
                             f"the lengths of {loops} passes {want}", 15)
    finally:
        session.close()


def check_playback(args, prefix):
    """An entry's WAV holds the samples of pellidor render at the configured rate and loop count;
    a D01 song takes its sample file, a built-in one by name, or warns which file it looked for."""
    s = songs(args)
    rate, loops = 22050, 1
    session = Session(prefix, os.path.join(args.work, "session"), {"sample_rate": str(rate), "loop_count": str(loops)})
    try:
        cases = [("two", 1)] + ([("d01", 0), ("crooner", 0), ("lonely", 0)] if "d01" in s else [])
        session.add([s[song] for song, _ in cases], len(cases) + 1, len(cases) + 1)
        for i, (song, subsong) in enumerate(cases, 2):  # entry 1 is the first subsong of two.d00
            wav = session.play(i)
            check(wav is not None, f"{song} subsong {subsong}: nothing written")
            got_rate, channels, bits, samples = read_wav(wav)
            check((got_rate, channels, bits) == (rate, 1, 16), f"{song}: {got_rate} Hz, {channels} channels, {bits} bits")
            want = render(args, s[song], "--rate", str(rate), "--loops", str(loops), "--subsong", str(subsong))
            check(len(want) > 0 and samples == want,
                  f"{song} subsong {subsong}: {len(samples) // 2} samples differ from render's {len(want) // 2}")
        if "d01" in s:
            silent = render(args, s["lonely"])
            check(render(args, s["d01"]) != silent and render(args, s["crooner"]) != silent, "the samples are not heard")
            log = session.log_text()
            lonely = "file://" + s["lonely"][:-3] + "s01"
            check(f"looked for {lonely}" in log, "no warning naming the missing sample file")
            check("looked for file://" + s["crooner"][:-3] + "s01" not in log, "a warning for a built-in sample")
            check_companions(args, session, s, "--rate", str(rate), "--loops", str(loops))
    finally:
        session.close()


def check_companions(args, session, s, *options):
    with_samples, silent = render(args, s["d01"], *options), render(args, s["lonely"], *options)
    names = ["UPPER.D01", "Mixed.d01", "fifo.d01", "huge.d01"]
    first = int(session.tool("playlist-length")) + 1
    session.add([s[n] for n in names], first + len(names) - 1, 0)
    for i, name in enumerate(names, first):
        session.wait_for(lambda: session.entry(i, "codec") != "", f"{name} to be read")
        wav = session.play(i)
        check(wav is not None, f"{name}: nothing written")
        want = silent if name == "fifo.d01" else with_samples
        check(read_wav(wav)[3] == want, f"{name}: not the render {'without' if name == 'fifo.d01' else 'with'} samples")
    with open(f"/proc/{session.process.pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    check(peak < 400 * 1024, f"Audacious peaked at {peak} KiB with a 1 GiB sample file")


def seek_case(session, whole, rate, index, target, before=None):
    """Plays an entry, pauses, seeks (first to before when given: the plug-in renders a block there
    before it takes the next seek), plays to the end: what follows the seek is the continuous render
    from the target's sample on."""
    # The file writer runs faster than real time: on a busy machine the song may end before the
    # pause reaches it, and then it starts again.
    for attempt in range(5):
        session.wait_for(lambda: session.tool("playback-status") == "stopped", "the end of playback", 120)
        for name in os.listdir(session.out):
            os.remove(os.path.join(session.out, name))
        session.tool("playlist-jump", str(index))
        session.tool("playback-play")
        session.tool("playback-pause")
        if session.tool("playback-status") == "paused":
            break
    check(session.tool("playback-status") == "paused", "the song ended before the pause five times")
    for ms in ([before] if before is not None else []) + [target]:
        session.tool("playback-seek", str(ms / 1000))
        session.wait_for(lambda: session.tool("current-song-output-length-frames") == str(ms), f"the seek to {ms} ms")
    session.tool("playback-pause")
    session.wait_for(lambda: session.tool("playback-status") == "stopped", "the end of playback", 120)
    samples = read_wav(session.written())[3]
    frame = (target * rate + 500) // 1000
    after = whole[2 * frame:]
    what = f"a seek to {target} ms" + (f" from {before} ms" if before is not None else "")
    check(len(samples) >= len(after) and samples[len(samples) - len(after):] == after,
          f"{what}: the samples after it are not the render's from sample {frame}")
    if before is None:
        head = len(samples) - len(after)
        check(samples[:head] == whole[:head], f"{what}: the samples before it differ from the render")


def check_seek(args, prefix):
    """The seek table through the file writer after audtool's playback-seek: targets inside the first
    tick, at a tick boundary, across the end of a pass, just before the end, forwards and backwards;
    a stop ends at once."""
    s = songs(args)
    # (song, its subsongs, the subsong, rate, passes): long enough to pause before the end
    songs_rates = [("two", 2, 1, 44100, 4)] + ([("d01", 1, 0, 48000, 10)] if "d01" in s else [])
    corpus = os.path.join(args.shared, "corpus", "d_runnin_v2.d00")
    if os.path.isfile(corpus) and not os.environ.get("PELLIDOR_SHORT_TABLES"):  # long for sanitizer builds
        s["v2"] = os.path.join(args.work, "songs", "d_runnin_v2.d00")
        shutil.copy(corpus, s["v2"])
        songs_rates.append(("v2", 2, 0, 44100, 2))
    for song, entries, subsong, rate, loops in songs_rates:
        session = Session(prefix, os.path.join(args.work, "session"), {"loop_count": str(loops), "sample_rate": str(rate)})
        try:
            session.add([s[song]], entries, 1)
            index = subsong + 1
            whole = render(args, s[song], "--subsong", str(subsong), "--loops", str(loops), "--rate", str(rate))
            one_pass = length_ms(args, s[song], subsong, 1, rate)
            end = len(whole) // 2 * 1000 // rate
            for target, before in ((5, None), (100, None), (one_pass + 20, None), (one_pass - 1, None),
                                   (end - 1, None), (100, one_pass + 500), (0, 3000)):
                seek_case(session, whole, rate, index, target, before)
            if song == "two":
                # Stop in the middle of a 40-second entry: playback ends without playing on.
                for name in os.listdir(session.out):
                    os.remove(os.path.join(session.out, name))
                session.tool("playback-play")
                session.tool("playback-stop")
                session.wait_for(lambda: session.tool("playback-status") == "stopped", "the stop", 10)
                wav = session.written()
                check(wav is None or len(read_wav(wav)[3]) < len(whole), "the stopped entry played to its end")
        finally:
            session.close()


def check_screenshot(args, prefix):
    """The GTK interface's playlist with our titles and lengths, as a picture (under Xvfb)."""
    s = songs(args)
    session = Session(prefix, os.path.join(args.work, "session"), {}, "--gtk")
    try:
        session.add([s["two"]] + [s[k] for k in ("v0", "d01") if k in s], 4 if "v0" in s else 2, 2)
        session.tool("mainwin-show", "on")
        time.sleep(2)
        picture = os.path.join(args.work, "playlist.png")
        run("import", "-window", "root", picture, env=session.env)
        colours = int(run("identify", "-format", "%k", picture, env=session.env))
        check(colours > 16, f"{picture} looks blank ({colours} colours)")
        print(f"picture: {picture}")
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["playlist", "renamed", "settings", "playback", "seek", "screenshot"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--pellidor", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shared", default="")
    parser.add_argument("--preload", default="", help="libraries Audacious must load first (sanitizer builds)")
    args = parser.parse_args()
    # Audacious and audtool meet on a D-Bus session of our own.
    if os.environ.get("PELLIDOR_AUDACIOUS_BUS") != args.work:
        os.environ["PELLIDOR_AUDACIOUS_BUS"] = args.work
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])
    for tool in ("audacious", "audtool", "pkg-config"):
        if not shutil.which(tool):
            print(f"skipped: no {tool}")
            return SKIP
    os.makedirs(args.work, exist_ok=True)
    prefix = Prefix(args, os.path.join(args.work, "prefix"))
    try:
        {"playlist": check_playlist, "renamed": check_renamed, "settings": check_settings, "playback": check_playback, "seek": check_seek,
         "screenshot": check_screenshot}[args.check](args, prefix)
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
