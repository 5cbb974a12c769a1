#!/usr/bin/env python3
"""Runs the real VLC with our module and checks what it does with D00/D01 songs and with other files.

Each check runs `cvlc -I dummy --aout afile` as an unprivileged user (VLC refuses root) in a folder of
its own, with VLC_PLUGIN_PATH at the module, and compares the WAV file written with what the pellidor
command or the library gives; vlc_check drives libvlc for the title list, meta and a seek while
playing. VLC plays in real time, so the checks run side by side. Checks needing ../shared are skipped
without it; the whole run exits 77 when VLC is missing.

    vlc_test.py --build DIR --source DIR --shared DIR [CHECK...]
"""
import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
BLOCK = 1024  # samples per block the module sends: VLC may pad the last one with silence
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wav_data(path):
    data = open(path, "rb").read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[at + 8:at + 24])
            check((tag, channels, bits) == (1, 1, 16), f"{path}: format {tag}, {channels} channels, {bits} bits")
        if chunk == b"data":
            return rate, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


def same_audio(got, want, what):
    """Equal samples; VLC may pad the last block with silence, nothing else may differ."""
    n = min(len(got), len(want))
    if got[:n] != want[:n]:
        first = next(i for i in range(0, n, 2) if got[i:i + 2] != want[i:i + 2]) // 2
        raise Failure(f"{what}: sample {first} differs ({len(got) // 2} samples, expected {len(want) // 2})")
    check(len(want) <= len(got) < len(want) + 2 * BLOCK,
          f"{what}: {len(got) // 2} samples, expected {len(want) // 2}")
    check(got[n:].count(0) == len(got) - n, f"{what}: sound after the end")


class Env:
    def __init__(self, args):
        self.args = args
        self.pellidor = os.path.join(args.build, "src", "cli", "pellidor")
        self.vlc_check = os.path.join(args.build, "tests", "vlc", "vlc_check")
        self.module_dir = os.path.join(args.build, "src", "vlc")
        self.root = tempfile.mkdtemp(prefix="pellidor-vlc-")
        os.chmod(self.root, 0o755)
        # VLC runs as nobody: it loads the module from the build folder when it can read it there.
        module = os.path.join(self.module_dir, "libpellidor_plugin.so")
        readable = subprocess.run(NOBODY + ["test", "-r", module]).returncode == 0
        if not readable:
            self.module_dir = os.path.join(self.root, "plugins")
            os.makedirs(self.module_dir)
            shutil.copy(module, self.module_dir)

    def shared(self, *parts):
        path = os.path.join(self.args.shared, *parts)
        if not os.path.exists(path):
            raise Skipped(f"{path} is missing")
        return path

    def source(self, *parts):
        return os.path.join(self.args.source, *parts)

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, 0o777)
        return path

    def place(self, folder, source, name=None):
        target = os.path.join(folder, name or os.path.basename(source))
        shutil.copy(source, target)
        os.chmod(target, 0o644)
        return target

    def render(self, song, out, *options):
        subprocess.run([self.pellidor, "render", "-q", song, "-o", out, *options], check=True, timeout=120,
                       capture_output=True)
        return wav_data(out)[1]

    def cvlc(self, folder, mrl, *options, timeout=60):
        """Plays mrl into folder/out.wav; returns (the WAV's (rate, data) or None, VLC's log)."""
        out = os.path.join(folder, "out.wav")
        command = NOBODY + ["env", f"HOME={folder}", f"VLC_PLUGIN_PATH={self.module_dir}", "cvlc", "-I", "dummy",
                            "-vv", "--no-video", "--aout", "afile", f"--audiofile-file={out}",
                            "--audiofile-format=s16", "--audiofile-wav", *options, mrl, "vlc://quit"]
        try:
            run = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=timeout,
                                 stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            raise Failure(f"VLC did not finish {mrl} within {timeout} s")
        check(run.returncode >= 0, f"VLC died of signal {-run.returncode} on {mrl}")
        log = run.stdout + run.stderr
        with open(os.path.join(folder, "vlc.log"), "w") as f:
            f.write(log)
        return (wav_data(out) if os.path.exists(out) and os.path.getsize(out) > 44 else None), log


def ours(log):
    return 'using demux module "pellidor"' in log


# Songs VLC plays as the pellidor command renders them: (check, song, placed name, VLC's options and MRL
# suffix, render's options).
PLAYED = [
    ("v4 song", ("shared", "songs", "v4_notes.d00"), None, [], "", []),
    ("v2 song", ("shared", "songs", "v2_slides.d00"), None, [], "", []),
    ("second subsong by #1", ("source", "tests", "wine", "fixtures", "five.d00"), None, [], "#1", ["--subsong", "1"]),
    ("rate and passes options", ("source", "examples", "demo.d00"), None,
     ["--pellidor-rate=22050", "--pellidor-passes=1"], "", ["--rate", "22050", "--loops", "1"]),
    ("renamed song", ("shared", "songs", "v3_notes.d00"), "notes.bin", [], "", []),
    ("song named in capitals", ("shared", "songs", "v1_notes.d00"), "NOTES.D00", [], "", []),
]


def locate(env, where):
    return env.shared(*where[1:]) if where[0] == "shared" else env.source(*where[1:])


def played(env, name, where, placed, options, suffix, render_options):
    song = locate(env, where)
    folder = env.folder(name.replace(" ", "_").replace("#", ""))
    target = env.place(folder, song, placed)
    want = env.render(song, os.path.join(env.root, os.path.basename(folder) + ".ref.wav"), *render_options)
    mrl = "file://" + urllib.parse.quote(target) + suffix if suffix else target
    got, log = env.cvlc(folder, mrl, *options)
    check(ours(log), f"{name}: the module did not take {os.path.basename(target)}")
    check(got is not None, f"{name}: VLC wrote no audio")
    rate = 22050 if "--pellidor-rate=22050" in options else 44100
    check(got[0] == rate, f"{name}: {got[0]} Hz, expected {rate}")
    same_audio(got[1], want, name)


# Where a D01 song's samples lie: (song's name, sample file's name, bytes added to the sample file).
COMPANIONS = [
    ("d01_samples.d01", "d01_samples.s01", 0),
    ("Tune.D01", "TUNE.S01", 0),  # a later candidate of the library's
    ("big.d01", "big.s01", 300 * 1024),  # larger than the part of it that is read
]


def d01_samples(env):
    """The companion is read through VLC; without it the same song sounds different."""
    song, samples = env.shared("songs", "d01_samples.d01"), env.shared("songs", "d01_samples.s01")
    want = env.render(song, os.path.join(env.root, "d01.ref.wav"))
    alone = env.folder("d01_alone")
    without = env.render(env.place(alone, song), os.path.join(env.root, "d01_alone.ref.wav"))
    check(want != without, "the sample file changes nothing: the fixture shows no fault")
    for number, (name, sample_name, extra) in enumerate(COMPANIONS):
        folder = env.folder(f"d01_{number}")
        target = env.place(folder, song, name)
        with open(os.path.join(folder, sample_name), "wb") as f:
            f.write(open(samples, "rb").read() + bytes(extra))
        got, log = env.cvlc(folder, target)
        check(ours(log) and got is not None, f"{name} did not play")
        same_audio(got[1], want, f"{name} with {sample_name}")
        check("samples from file://" in log, f"{name}: the log does not say where the samples came from")


def fifo_companion(env):
    """A FIFO where the sample file would be is never opened: the song plays without samples."""
    song = env.shared("songs", "d01_samples.d01")
    folder = env.folder("fifo")
    target = env.place(folder, song)
    os.mkfifo(os.path.join(folder, "d01_samples.s01"), 0o666)
    alone = env.folder("fifo_alone")
    want = env.render(env.place(alone, song), os.path.join(env.root, "fifo.ref.wav"))
    got, log = env.cvlc(folder, target, timeout=30)
    check(ours(log) and got is not None, "the D01 song beside a FIFO did not play")
    same_audio(got[1], want, "D01 beside a FIFO")
    check("the sampled voice stays silent" in log, "no warning about the missing samples in VLC's log")


def start_time(env):
    """--start-time: the library's samples from that position on."""
    song = env.source("examples", "demo.d00")
    folder = env.folder("start_time")
    target = env.place(folder, song)
    reference = os.path.join(env.root, "start.raw")
    subprocess.run([env.vlc_check, "reference", song, "0", "44100", "1", "9500", reference], check=True, timeout=60)
    got, log = env.cvlc(folder, target, "--start-time=9.5", "--pellidor-passes=1")
    check(ours(log) and got is not None, "the song did not play from 9.5 s")
    same_audio(got[1], open(reference, "rb").read(), "--start-time=9.5")


def libvlc(env, *command, timeout=120):
    environment = dict(os.environ, VLC_PLUGIN_PATH=env.module_dir, HOME=env.folder("libvlc_home"))
    run = subprocess.run([env.vlc_check, *command], capture_output=True, text=True, timeout=timeout,
                         env=environment, stdin=subprocess.DEVNULL)
    check(run.returncode == 0, f"vlc_check {' '.join(command[:1])}: {run.stderr.strip() or run.returncode}")
    return run.stdout


def titles(env):
    """Titles, their names and durations, and meta through libvlc, at two rates and pass counts."""
    libvlc(env, "titles", env.source("tests", "wine", "fixtures", "five.d00"), "44100", "2")
    libvlc(env, "titles", env.source("tests", "fixtures", "text.d00"), "48000", "3")


def seek_while_playing(env):
    """Seeks through libvlc while playing, by time and by position."""
    folder = env.folder("libvlc_seek")
    demo = env.source("examples", "demo.d00")
    libvlc(env, "seek", demo, "44100", "time", "9000", os.path.join(folder, "time.wav"))
    libvlc(env, "seek", demo, "48000", "position", "0.7", os.path.join(folder, "position.wav"))


def make_wav(path):
    samples = b"".join(struct.pack("<h", (i * 37 % 2000) - 1000) for i in range(8000))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(samples)))
        f.write(samples)


def refused(env):
    """Bad input: the module takes exactly what the library's probe takes (none of these but perhaps the
    half song), and VLC neither hangs nor crashes; a WAV file named .d00 still plays as one."""
    demo = open(env.source("examples", "demo.d00"), "rb").read()
    folder = env.folder("refused")
    cases = {
        "junk.d00": bytes((i * 7919 + 13) % 256 for i in range(4096)),
        "empty.d00": b"",
        "header.d00": demo[:100],
        "half.d00": demo[:len(demo) // 2],
        "notes.d01": b"These are not notes.\n" * 20,
        "padded.d00": demo + bytes(300 * 1024),  # past a song's size bound
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    make_wav(os.path.join(folder, "tone.d00"))
    failures = []
    for name in sorted(os.listdir(folder)):
        case = env.folder(os.path.join("refused_runs", name))
        path = env.place(case, os.path.join(folder, name))
        try:
            probe = subprocess.run([env.vlc_check, "probe", path], capture_output=True, text=True).stdout.strip()
            check(probe == "0" or name == "half.d00", f"the library's probe takes {name}: the case shows nothing")
            got, log = env.cvlc(case, path, timeout=30)
            check(ours(log) == (probe == "1"), f"{name}: the module {'refused' if probe == '1' else 'took'} it,"
                  f" the probe says {probe}")
            if name == "tone.d00":
                check(got is not None and len(got[1]) == 16000, "a WAV named .d00 no longer plays as WAV")
        except Failure as e:
            failures.append(str(e))
    check(not failures, "; ".join(failures))


def install(env):
    """cmake --install --component vlc puts the module into VLC's plug-in folder (under DESTDIR here)."""
    plugins = subprocess.run(["pkg-config", "--variable=pluginsdir", "vlc-plugin"], capture_output=True,
                             text=True, check=True).stdout.strip()
    stage = os.path.join(env.root, "destdir")
    subprocess.run(["cmake", "--install", env.args.build, "--component", "vlc"], check=True, capture_output=True,
                   env=dict(os.environ, DESTDIR=stage), timeout=60)
    installed = stage + os.path.join(plugins, "libpellidor_plugin.so")
    check(os.path.isfile(installed), f"cmake --install put no module at {installed}")
    found = [os.path.relpath(os.path.join(d, f), stage) for d, _, files in os.walk(stage) for f in files]
    check(found == [os.path.relpath(installed, stage)], f"the vlc component installs {found}")
    # A full install into a prefix stays in it: the module, bound to the system's folder, is not part of it.
    root, prefix = os.path.join(env.root, "full"), os.path.join(env.root, "prefix")
    subprocess.run(["cmake", "--install", env.args.build, "--prefix", prefix], check=True, capture_output=True,
                   env=dict(os.environ, DESTDIR=root), timeout=120)
    outside = [os.path.join(d, f)[len(root):] for d, _, files in os.walk(root) for f in files
               if not os.path.join(d, f).startswith(root + prefix + "/")]
    check(not outside, f"a full install into a prefix wrote outside it: {outside}")


def xdotool(display, *command):
    run = subprocess.run(["xdotool", *command], capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, DISPLAY=display))
    return run.stdout.strip()


def wait_window(display, name, seconds=30):
    for _ in range(seconds * 5):
        found = xdotool(display, "search", "--name", name)
        if found:
            return found.split()[0]
        time.sleep(0.2)
    raise Failure(f"no window named {name!r} within {seconds} s")


def qt_picture(env):
    """The Qt interface plays a song: its title in the window's name and the media information, the
    subsongs in Playback > Title. The picture: tests/vlc/qt.png in the build folder."""
    for tool in ("Xvfb", "xdotool", "import", "vlc"):
        if not shutil.which(tool):
            raise Skipped(f"{tool} is missing")
    song = env.source("tests", "wine", "fixtures", "five.d00")
    folder = env.folder("qt")
    target = env.place(folder, song)
    picture = os.path.join(env.args.build, "tests", "vlc", "qt.png")
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x560x24", "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    vlc = None
    try:
        display = ":" + os.read(read, 16).decode().strip()
        vlc = subprocess.Popen(NOBODY + ["env", f"HOME={folder}", f"DISPLAY={display}",
                                         f"VLC_PLUGIN_PATH={env.module_dir}", "vlc", "-I", "qt",
                                         "--no-qt-privacy-ask", "--aout", "adummy", "--repeat", target],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main = wait_window(display, "Five Subsongs - VLC media player")
        # No window manager: the menus open by clicks at the places the menu bar puts them.
        xdotool(display, "windowmove", main, "0", "0", "windowsize", main, "800", "520")
        time.sleep(0.5)
        xdotool(display, "mousemove", "318", "10", "click", "1")  # Tools
        time.sleep(0.8)
        xdotool(display, "mousemove", "385", "84", "click", "1")  # Media Information
        info = wait_window(display, "Current Media Information", 10)
        xdotool(display, "windowmove", info, "590", "0")
        time.sleep(0.5)
        xdotool(display, "mousemove", "91", "10", "click", "1")  # Playback
        time.sleep(0.8)
        xdotool(display, "mousemove", "120", "36")
        xdotool(display, "mousemove", "125", "34", "click", "1")  # Title
        time.sleep(1)
        subprocess.run(["import", "-window", "root", picture], check=True, timeout=30,
                       env=dict(os.environ, DISPLAY=display))
        check(os.path.getsize(picture) > 10000, f"{picture} is nearly empty")
        check(vlc.poll() is None, "VLC ended while showing the song")
    finally:
        for process in (vlc, xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        os.close(read)


CHECKS = {name: (lambda env, row=row: played(env, *row)) for row in PLAYED for name in [row[0]]}
CHECKS.update({"D01 with samples": d01_samples, "FIFO companion": fifo_companion, "start time": start_time,
               "titles and meta": titles, "seek while playing": seek_while_playing, "refused": refused,
               "install": install, "Qt interface": qt_picture})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("checks", nargs="*")
    args = parser.parse_args()
    if not shutil.which("cvlc") or not shutil.which("setpriv"):
        print("cvlc or setpriv missing: VLC checks skipped")
        return SKIP
    # VLC also loads the modules of its own folder: an installed module other than this build's would be
    # the one under test as often as not.
    plugins = subprocess.run(["pkg-config", "--variable=pluginsdir", "vlc-plugin"], capture_output=True,
                             text=True).stdout.strip()
    installed = os.path.join(plugins, "libpellidor_plugin.so")
    built = os.path.join(args.build, "src", "vlc", "libpellidor_plugin.so")
    if os.path.exists(installed) and open(installed, "rb").read() != open(built, "rb").read():
        print(f"{installed} is another build of the module than {built}: remove it (or install this one) first")
        return 1
    env = Env(args)
    chosen = args.checks or list(CHECKS)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(chosen)) as pool:
        futures = {pool.submit(CHECKS[name], env): name for name in chosen}
        for future in concurrent.futures.as_completed(futures):
            name = futures[future]
            try:
                future.result()
                results[name] = "passed"
            except Skipped as e:
                results[name] = f"skipped ({e})"
            except (Failure, subprocess.SubprocessError, OSError) as e:
                results[name] = f"FAILED: {e}"
            print(f"{name}: {results[name]}", flush=True)
    passed = sum(r == "passed" for r in results.values())
    failed = sum(r.startswith("FAILED") for r in results.values())
    print(f"vlc: {passed} passed, {failed} failed, {len(results) - passed - failed} skipped")
    shutil.rmtree(env.root, ignore_errors=True) if failed == 0 else print(f"kept {env.root}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
