#!/usr/bin/env python3
"""The command's MIDI export and stems against real tools and against the command's own trace and mix.

Groups: parse (mido reads every exported file and finds its tracks, channels, tempo, texts and notes
in order), trace (note-on times and keys equal the key-ons of `pellidor trace`), fluidsynth (renders
exports with the General MIDI soundfont without an error), stems (render --stems against the mix and
the trace). Exits 77 when a group's tools or songs are absent."""
import argparse
import array
import glob
import json
import os
import shutil
import subprocess
import sys
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
NATIVE = 49716


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def export(pellidor, song, out, loops=1):
    r = run([pellidor, "midi", song, "-o", out, "--loops", str(loops)])
    if r.returncode != 0:
        raise AssertionError(f"midi {song}: exit {r.returncode}: {r.stderr}")
    return out


def pitch_of(fnum, block):
    """The semitone of an F-number and block (69 = 440 Hz), unrounded."""
    import math
    if fnum == 0:
        return 0.0
    return 69 + 12 * math.log2(fnum * 3579545 / 72 * 2.0 ** (block - 20) / 440)


def key_of(fnum, block):
    """The nearest MIDI key of an F-number and block."""
    import math
    return max(0, min(127, int(math.floor(pitch_of(fnum, block) + 0.5)))) if fnum else 0


def trace_key_ons(pellidor, song, ticks):
    """Per FM channel, the (MIDI tick, key) of each key-on (key bit 5 of 0xB0-0xB8 going from 0 to 1)
    in the trace, with init, start and tick 1 at time 0 and tick K at K - 1; the first tick of each
    voice's key-on or sample trigger; and per FM channel the pitch at the end of each tick it is keyed."""
    r = run([pellidor, "trace", song, "--ticks", str(ticks)])
    assert r.returncode == 0, r.stderr
    regs = [0] * 256
    ons = {c: [] for c in range(9)}
    pitches = {c: {} for c in range(9)}
    first = {}
    for line in r.stdout.splitlines():
        words = line.split()
        if words[0] == "tick":
            now, writes = int(words[1]) - 1, words[2:]
        else:
            now, writes = 0, words[2:] if words[0] == "start" else words[1:]
        for w in writes:
            if w == "end":
                continue
            name, value = w.split("=")
            if name == "smp":
                if value != "off":
                    first.setdefault("sample", now)
                continue
            reg, value = int(name, 16), int(value, 16)
            old = regs[reg]
            regs[reg] = value
            if 0xB0 <= reg <= 0xB8 and value & 0x20 and not old & 0x20:
                c = reg - 0xB0
                fnum = regs[0xA0 + c] | (value & 3) << 8
                ons[c].append((now, key_of(fnum, (value >> 2) & 7)))
                first.setdefault(f"fm{c + 1}", now)
        for c in range(9):
            if regs[0xB0 + c] & 0x20:
                pitches[c][now] = pitch_of(regs[0xA0 + c] | (regs[0xB0 + c] & 3) << 8, regs[0xB0 + c] >> 2 & 7)
            else:
                pitches[c].pop(now, None)
    return ons, first, pitches


def read_midi(path, charset="latin1"):
    import mido
    return mido.MidiFile(path, charset=charset)


def absolute(track):
    now = 0
    for m in track:
        now += m.time
        yield now, m


def check_parse(o):
    """Every song the command loads exports a file mido reads: type 1, a tick a quarter note at 60 bpm
    (one replay tick a MIDI tick), fm1-fm9 on channels 1-9, the rhythm instruments on 10, the sampled
    voice on 11, notes that end before their key sounds again, every track as long as the song."""
    songs = sorted(glob.glob(os.path.join(o.shared, "songs", "*.d0?")) + glob.glob(os.path.join(o.shared, "corpus", "*.d00")))
    songs.append(os.path.join(o.source, "tests", "fixtures", "text.d00"))
    exported = 0
    for song in songs:
        if not os.path.exists(song):
            continue
        name = os.path.basename(song)
        info = run([o.pellidor, "info", "--json", song])
        if info.returncode != 0:
            continue
        meta = json.loads(info.stdout.splitlines()[0])
        out = export(o.pellidor, song, os.path.join(o.work, name + ".mid"), loops=2)
        m = read_midi(out, "utf-8")
        assert m.type == 1, name
        assert m.ticks_per_beat == meta["tickRate"], (name, m.ticks_per_beat, meta["tickRate"])
        head = m.tracks[0]
        assert [x.tempo for x in head if x.type == "set_tempo"] == [1000000], name
        # The library's UTF-8 title; the text fixture's code page 437 letters and control bytes converted.
        title = "Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd" if name == "text.d00" else meta["title"]
        assert head[0].type == "track_name" and head[0].name == title, (name, head[0], title)
        names = [t.name for t in m.tracks[1:]]
        assert names[:9] == [f"fm{c}" for c in range(1, 10)], (name, names)
        assert set(names[9:]) <= {"rhythm", "sample"}, (name, names)
        lengths = {sum(x.time for x in t) for t in m.tracks}
        assert len(lengths) == 1, (name, lengths)
        for t in m.tracks[1:]:
            channel = {"rhythm": 9, "sample": 10}.get(t.name, int(t.name[2:]) - 1 if t.name.startswith("fm") else -1)
            sounding = set()
            for now, x in absolute(t):
                if not hasattr(x, "channel"):
                    continue
                assert x.channel == channel, (name, t.name, x)
                if x.type == "note_on":
                    assert x.note not in sounding and x.velocity > 0, (name, t.name, now, x)
                    sounding.add(x.note)
                elif x.type == "note_off":
                    assert x.note in sounding, (name, t.name, now, x)
                    sounding.discard(x.note)
            assert not sounding, (name, t.name, "notes left on at the end")
        exported += 1
    if exported == 0:
        return 77
    print(f"{exported} exports parsed")
    return 0


TRACE_SONGS = ["v0_duration.d00", "v1_notes.d00", "v1_pulse.d00", "v2_levels.d00", "v2_slides.d00",
               "v3_notes.d00", "v4_hard_restart.d00", "v4_notes.d00", "v4_spfx_chain.d00",
               "d01_samples.d01", "d01_version5.d00"]
TRACE_CORPUS = ["d_runnin.d00", "d_e2m8_v2.d00"]


def check_trace(o):
    """Each FM track's note-ons, time and key, are the trace's key-ons of that channel, and at the end of
    every tick the note's key and pitch bend (±24 semitones) give the channel's pitch to the bend's step."""
    songs = [os.path.join(o.shared, "songs", s) for s in TRACE_SONGS] + \
            [os.path.join(o.shared, "corpus", s) for s in TRACE_CORPUS]
    songs = [s for s in songs if os.path.exists(s)]
    if not songs:
        return 77
    for song in songs:
        name = os.path.basename(song)
        m = read_midi(export(o.pellidor, song, os.path.join(o.work, name + ".mid")))
        end = sum(x.time for x in m.tracks[0])
        expected, _, pitches = trace_key_ons(o.pellidor, song, end)
        total = 0
        bends = 0
        for c in range(9):
            events = list(absolute(m.tracks[1 + c]))
            key, bend, k = None, 8192, 0
            for now in sorted(t for t in pitches[c] if t < end):
                while k < len(events) and events[k][0] <= now:
                    x = events[k][1]
                    key = x.note if x.type == "note_on" else None if x.type == "note_off" else key
                    bend = x.pitch + 8192 if x.type == "pitchwheel" else bend
                    bends += x.type == "pitchwheel"
                    k += 1
                exact = pitches[c][now]
                assert key is not None, (name, f"fm{c + 1}", now, "keyed without a note")
                if abs(exact - key) < 23.99:
                    assert abs(key + (bend - 8192) * 24 / 8192 - exact) <= 0.51 * 24 / 8192 + 1e-9, \
                        (name, f"fm{c + 1}", now, key, bend, exact)
            got = [(now, x.note) for now, x in events if x.type == "note_on"]
            want = [(t, k) for t, k in expected[c] if t < end]
            assert got == want, (name, f"fm{c + 1}", next((g, w) for g, w in zip(got + [None] * len(want), want + [None] * len(got)) if g != w))
            total += len(got)
        assert total > 0, name
        print(f"{name}: {total} notes, {bends} bends over {end} ticks")
    return 0


def check_fluidsynth(o):
    """fluidsynth renders exports of a melodic song, one with samples and a corpus song without errors."""
    fluidsynth = shutil.which("fluidsynth")
    if not fluidsynth or not os.path.exists(SOUNDFONT):
        print("fluidsynth or the General MIDI soundfont is absent")
        return 77
    songs = [os.path.join(o.shared, "songs", "v4_notes.d00"), os.path.join(o.shared, "songs", "d01_samples.d01"),
             os.path.join(o.shared, "corpus", "d_e2m8.d00")]
    songs = [s for s in songs if os.path.exists(s)]
    if not songs:
        return 77
    for song in songs:
        name = os.path.basename(song)
        mid = export(o.pellidor, song, os.path.join(o.work, name + ".mid"))
        out = os.path.join(o.work, name + ".wav")
        r = run([fluidsynth, "-n", "-i", "-q", "-r", "22050", "-F", out, SOUNDFONT, mid], timeout=120)
        assert r.returncode == 0, (name, r.returncode, r.stderr)
        problems = [line for line in (r.stdout + r.stderr).splitlines() if "error" in line.lower() or "warning" in line.lower()]
        assert not problems, (name, problems)
        with wave.open(out) as w:
            frames = w.readframes(w.getnframes())
        samples = array.array("h", frames)
        assert any(samples), (name, "silent")
        print(f"{name}: {len(samples)} samples from fluidsynth")
    return 0


def read_wav(path):
    with wave.open(path) as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == NATIVE, path
        return array.array("h", w.readframes(w.getnframes()))


def dropped(x):
    """The most the DAC step takes off a value that comes out as x: its low bits below the top 10."""
    v = x if x >= 0 else -x - 1
    return (1 << max(0, v.bit_length() - 9)) - 1


def check_stems(o):
    """render --stems writes a file for each voice that keys on, each silent before its voice's first
    key-on, the same samples as --solo of that voice; summed they are the unclipped mix but for the
    low bits each DAC step drops."""
    songs = [os.path.join(o.shared, "songs", s) for s in ("d01_samples.d01", "v4_notes.d00", "v2_slides.d00")]
    songs = [s for s in songs if os.path.exists(s)]
    if not songs:
        return 77
    for song in songs:
        name = os.path.basename(song)
        folder = os.path.join(o.work, name)
        os.makedirs(folder, exist_ok=True)
        for f in glob.glob(os.path.join(folder, "*")):
            os.remove(f)
        common = ["--rate", "native", "--loops", "1", "-q"]
        r = run([o.pellidor, "render", song, "--stems", "-d", folder] + common)
        assert r.returncode == 0, (name, r.stderr)
        mix_path = os.path.join(o.work, name + ".mix.wav")
        r = run([o.pellidor, "render", song, "-o", mix_path] + common)
        assert r.returncode == 0, (name, r.stderr)
        mix = read_wav(mix_path)
        stems = {}
        for path in glob.glob(os.path.join(folder, "*.wav")):
            voice = path[:-4].rsplit(" - ", 1)[1]
            stems[voice] = read_wav(path)
            assert len(stems[voice]) == len(mix), (name, voice)
        info = json.loads(run([o.pellidor, "info", "--json", song]).stdout.splitlines()[0])
        per_tick = NATIVE // info["tickRate"]
        _, first, _ = trace_key_ons(o.pellidor, song, len(mix) // per_tick + 1)
        assert set(stems) == set(first), (name, sorted(stems), sorted(first))
        for voice, samples in stems.items():
            start = first[voice] * per_tick
            assert not any(samples[:start]), (name, voice, "sounds before its first key-on")
            assert any(samples[start:]), (name, voice, "silent")
        for i, m in enumerate(mix):
            if abs(m) >= 32704:
                continue  # clipped
            total = sum(s[i] for s in stems.values())
            fm = [s[i] for v, s in stems.items() if v != "sample"]
            bound = sum(dropped(x) for x in fm) + dropped(m - stems["sample"][i] if "sample" in stems else m)
            assert abs(total - m) <= bound, (name, i, total, m, bound)
        voice = sorted(stems)[0]
        solo_path = os.path.join(o.work, name + ".solo.wav")
        r = run([o.pellidor, "render", song, "--solo", voice, "-o", solo_path] + common)
        assert r.returncode == 0, (name, r.stderr)
        assert read_wav(solo_path) == stems[voice], (name, voice, "--solo differs from its stem")
        print(f"{name}: stems {' '.join(sorted(stems))}")
    r = run([o.pellidor, "render", songs[0], "--mute", "fm1,cowbell", "-o", os.path.join(o.work, "x.wav")])
    assert r.returncode == 64 and "cowbell" in r.stderr, (r.returncode, r.stderr)
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("group", choices=["parse", "trace", "fluidsynth", "stems"])
    p.add_argument("--pellidor", required=True)
    p.add_argument("--shared", required=True)
    p.add_argument("--work", required=True)
    o = p.parse_args()
    o.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    os.makedirs(o.work, exist_ok=True)
    if o.group != "stems":
        try:
            import mido  # noqa: F401
        except ImportError:
            print("python3-mido is absent")
            return 77
    return {"parse": check_parse, "trace": check_trace, "fluidsynth": check_fluidsynth, "stems": check_stems}[o.group](o)


if __name__ == "__main__":
    sys.exit(main())
