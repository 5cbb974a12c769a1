#!/usr/bin/env python3
"""Writes each fuzz target's seed inputs into OUT/<target>/ from the example song, the test fixtures,
the shared songs and OPL scripts (when ../shared is there) and the built-in sample files, each in the
input layout its target reads (see the comment at the top of each fuzz/fuzz_*.cpp)."""
import pathlib
import struct
import sys

root = pathlib.Path(__file__).resolve().parent.parent
shared = root.parent / "shared"
out = pathlib.Path(sys.argv[1])


def files(*patterns):
    found = []
    for pattern in patterns:
        found += sorted(root.glob(pattern)) if not pattern.startswith("shared/") else sorted(
            shared.glob(pattern[len("shared/"):]))
    return [p for p in found if p.is_file()]


songs = files("examples/*.d0?", "tests/fixtures/*.d0?", "tests/wine/fixtures/*.d0?", "shared/songs/*.d0?", "shared/corpus/*.d00")
samples = files("src/sample/builtin/*.s01", "shared/songs/*.s01")
scripts = files("shared/opl-reference/scripts/*.opl")
SIGNATURE = bytes.fromhex("4a4348260266")  # a song's first six bytes, as the loader compares them


def companion(song):
    s = song.with_name(song.name[:-3] + "s" + song.name[-2:])
    return s.read_bytes() if s.exists() else b""


def write(target, name, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


for n, song in enumerate(songs):
    data = song.read_bytes()
    d01 = song.suffix.lower() == ".d01"
    variant = 5 if d01 else (data[7] if data[:6] == SIGNATURE else 0) % 6
    for mode in range(3):
        write("fuzz_song", f"{song.stem}_{mode}", bytes([variant + 6 * mode + (128 if d01 else 0), 0x80]) + data)
    write("fuzz_trace", song.stem, bytes([0xF0 | d01]) + data)
    write("fuzz_vgm", song.stem, bytes([0x50 | d01]) + data)
    write("fuzz_midi", song.stem, bytes([0x50 | d01]) + data)
    if len(data) < 0x10000:
        sample = companion(song)
        # render, seek, render, next subsong, texts, render in chunks, loop count, and a length scan
        # (slow) in one seed of eight
        ops = bytes([0x23, 0x4A, 0x05, 0x61, 0xE0, 0x1F, 0x8C, 0xA0 if n % 8 == 0 else 0xE0])
        head = bytes([2 if d01 else 1, 0]) + struct.pack("<H", len(data))
        write("fuzz_capi", song.stem, head + ops + data + sample)
        head = bytes([0x04 | (0 if d01 else 2) | (0x10 if d01 else 0)]) + struct.pack("<H", len(data))
        write("fuzz_file", song.stem, head + data + sample)

for sample in samples:
    write("fuzz_sample", sample.stem, sample.read_bytes())

for i, script in enumerate(scripts):
    write("fuzz_opl_script", script.stem, bytes([i % 8]) + script.read_bytes())

write("fuzz_settings", "defaults", b"[Pellidor!]\r\nSampleRate=44100\r\nThreadPriority=0\r\nChannelMask=1023\r\n"
      b"FileAssociate=1\r\nPlayControl=2\r\n")
write("fuzz_settings", "odd", b"[other]\nSampleRate=1\n[pellidor!]\n samplerate = 22050 Hz \nPlayControl=4099\n"
      b"ThreadPriority=-3\nChannelMask=-99999999999\n")
