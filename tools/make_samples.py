#!/usr/bin/env python3
"""Writes the three built-in sample files to src/sample/builtin/.

Each file is a 64-byte header (signature, 1, zeros) followed by a Creative Voice File holding one
block of unsigned 8-bit mono sound: a kick, a snare and a hat, each followed by silence, in a
flavour of its own per file. Standard library only; the output is the same on every run.
"""
import math
import pathlib
import struct

SIGNATURE = bytes([0x4A, 0x43, 0x48, 0x26, 0x02, 0x66])
TIME_CONSTANT = 165  # 1000000 / (256 - 165) = 10989 Hz
RATE = 1000000 // (256 - TIME_CONSTANT)
GAP = 64  # silence after each sound, longer than the 40 bytes that are never played


class Noise:
    """A 32-bit linear congruential generator: white noise in -1..1."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def kick(seconds, high, low, drop, decay):
    out, phase = [], 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase += 2 * math.pi * (low + (high - low) * math.exp(-t / drop)) / RATE
        out.append(math.sin(phase) * math.exp(-t / decay))
    return out


def snare(seconds, tone, tone_decay, noise_decay, seed):
    noise, out = Noise(seed), []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        body = 0.5 * math.sin(2 * math.pi * tone * t) * math.exp(-t / tone_decay)
        out.append(body + 0.6 * noise.next() * math.exp(-t / noise_decay))
    return out


def hat(seconds, decay, seed):
    noise, out, last = Noise(seed), [], 0.0
    for i in range(int(seconds * RATE)):
        n = noise.next()
        out.append(0.7 * (n - last) / 2 * math.exp(-(i / RATE) / decay))  # first difference: high-passed
        last = n
    return out


def to_bytes(sound):
    fade = int(0.015 * RATE)  # a short ramp at the end, so the cut does not click
    n = len(sound)
    shaped = [s * min(1.0, (n - i) / fade) for i, s in enumerate(sound)]
    return bytes(max(0, min(255, 128 + round(127 * s))) for s in shaped) + bytes([0x80]) * GAP


def voice_file(sound):
    header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, (~0x010A + 0x1234) & 0xFFFF)
    block = bytes([1]) + struct.pack("<I", len(sound) + 2)[:3] + bytes([TIME_CONSTANT, 0]) + sound
    return header + block + bytes([0])  # terminator block


def sample_file(sounds):
    return SIGNATURE + bytes([1]) + bytes(57) + voice_file(b"".join(to_bytes(s) for s in sounds))


KITS = {
    "crooner": [kick(0.30, 110, 45, 0.04, 0.12), snare(0.22, 190, 0.03, 0.09, 7), hat(0.07, 0.02, 11)],
    "gorgeous": [kick(0.25, 160, 55, 0.02, 0.07), snare(0.18, 230, 0.02, 0.05, 13), hat(0.05, 0.012, 17)],
    "thealibi": [kick(0.40, 90, 40, 0.06, 0.18), snare(0.25, 160, 0.05, 0.12, 19), hat(0.12, 0.04, 23)],
}


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "src" / "sample" / "builtin"
    folder.mkdir(parents=True, exist_ok=True)
    for name, sounds in KITS.items():
        (folder / (name + ".s01")).write_bytes(sample_file(sounds))


if __name__ == "__main__":
    main()
