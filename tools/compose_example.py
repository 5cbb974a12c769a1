#!/usr/bin/env python3
"""Writes examples/demo.d00: a short version-4 tune of our own (bass, three chord voices,
melody, kick and hat) that the README's main job plays."""
import struct
import sys
from pathlib import Path

SIGNATURE = bytes([0x4A, 0x43, 0x48, 0x26, 0x02, 0x66])
SPEED = 16          # 128 / 16 = 8 ticks per row at 70 ticks per second
NOTE = {n: i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}


def note(name, rows, tie=False):
    """Note word: 'E5' is octave 5; rows is the length in rows (1-32)."""
    pitch, octave = name[:-1], int(name[-1])
    return (NOTE[pitch] + 12 * octave) | (rows - 1) << 8 | (0x2000 if tie else 0)


def rest(rows):
    return 0x6000 | (rows - 1)


def instrument(n):
    return 0xC000 | n


def level(l):
    return 0x9000 | l


def slide_down(step):
    return 0xE000 | step


# Instrument records: operator-2 (carrier) AD, SR, level, flags, wave; operator-1 (modulator)
# AD, SR, level, flags, wave; feedback/connection; fine tune; hard-restart lead and release.
INSTRUMENTS = [
    [0xF4, 0x56, 0x00, 0x21, 0x00, 0xF5, 0x77, 0x18, 0x21, 0x00, 0x06, 0, 0, 0],  # 0 bass
    [0x84, 0x45, 0x06, 0x21, 0x00, 0x75, 0x45, 0x2A, 0x22, 0x00, 0x02, 0, 0, 0],  # 1 pad
    [0xF2, 0x74, 0x00, 0x01, 0x00, 0xF3, 0x75, 0x1E, 0x02, 0x00, 0x04, 0, 0, 0],  # 2 lead
    [0xF8, 0x88, 0x00, 0x00, 0x00, 0xF8, 0x88, 0x10, 0x00, 0x00, 0x0C, 0, 0, 0],  # 3 kick
    [0xFA, 0xF8, 0x08, 0x0F, 0x00, 0xFA, 0xF8, 0x00, 0x0F, 0x00, 0x0E, 0, 0, 0],  # 4 hat
]

CHORDS = [("C", ["C4", "E4", "G4"], "C2"), ("G", ["B3", "D4", "G4"], "G1"),
          ("Am", ["C4", "E4", "A4"], "A1"), ("F", ["C4", "F4", "A4"], "F1")]


def bass_bar(root):
    octave_up = root[:-1] + str(int(root[-1]) + 1)
    return [note(root, 2), note(root, 2), note(octave_up, 2), note(root, 2)] * 2


def chord_bar(voice, chord):
    return [note(chord[1][voice], 6), note(chord[1][voice], 2, tie=False), note(chord[1][voice], 8)]


MELODY = {
    "a": [note("G5", 4), note("E5", 2), note("G5", 2), note("C6", 4), note("B5", 2), note("G5", 2)],
    "b": [note("A5", 4), note("G5", 2), note("D5", 2), note("G5", 8)],
    "c": [note("E5", 4), note("A5", 2), note("C6", 2), note("B5", 4), note("A5", 2), note("E5", 2)],
    "d": [note("F5", 4), note("A5", 2), note("C6", 2), note("A5", 4), note("G5", 4)],
    "e": [note("F5", 4), note("E5", 2), note("D5", 2), note("C5", 8)],
}


def build():
    patterns = []

    def pattern(words):
        patterns.append(words + [0xFFFF])
        return len(patterns) - 1

    bass = [pattern([instrument(0)] + bass_bar(c[2])) for c in CHORDS]
    voices = [[pattern([instrument(1)] + chord_bar(v, c)) for c in CHORDS] for v in range(3)]
    lead = {k: pattern([instrument(2)] + w) for k, w in MELODY.items()}
    kick = pattern([instrument(3), slide_down(24), note("C3", 4), rest(4), slide_down(24), note("C3", 4), rest(4)])
    hat = pattern([instrument(4)] + [w for i in range(8) for w in (level(0 if i % 2 else 12), note("C7", 2))])

    twice = lambda ps: ps + ps
    tracks = [
        (0, 2, twice(bass)),
        (1, 12, twice(voices[0])),
        (2, 12, twice(voices[1])),
        (3, 12, twice(voices[2])),
        (4, 0, [lead["a"], lead["b"], lead["c"], lead["d"], lead["a"], lead["b"], lead["c"], lead["e"]]),
        (5, 4, [kick] * 8),
        (6, 22, [hat] * 8),
    ]

    out = bytearray(132)
    out[0:6] = SIGNATURE
    out[7], out[8], out[9] = 4, 70, 1
    out[11:43] = b"Pellidor Demo".ljust(32, b" ")
    out[43:75] = b"The Pellidor developers".ljust(32, b" ")

    def words(ws):
        at = len(out)
        for w in ws:
            out.extend(struct.pack("<H", w))
        return at

    subsong_table = len(out)
    out.extend(bytes(32))
    pattern_table = len(out)
    out.extend(bytes(2 * len(patterns)))
    for i, p in enumerate(patterns):
        struct.pack_into("<H", out, pattern_table + 2 * i, words(p))
    for channel, volume, order in tracks:
        struct.pack_into("<H", out, subsong_table + 2 * channel, words([SPEED] + order + [0xFFFF, 0]))
        out[subsong_table + 18 + channel] = volume
    instrument_table = len(out)
    for ins in INSTRUMENTS:
        out.extend(bytes(ins).ljust(16, b"\0"))
    info = len(out)
    out.extend(b"A short tune of our own for the README's first command.\xff\xff")
    struct.pack_into("<6H", out, 107, subsong_table, pattern_table, instrument_table, info, 0, 0)
    return bytes(out)


if __name__ == "__main__":
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "examples" / "demo.d00")
    target.write_bytes(build())
    print(f"wrote {target} ({target.stat().st_size} bytes)")
