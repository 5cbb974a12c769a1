#!/usr/bin/env python3
"""Files of other kinds, made with Python's own modules and, where installed, ImageMagick, are no
songs to the library: the probe refuses them and both opens say "not a D00 or D01 song"."""
import argparse
import ctypes
import gzip
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import wave
import zipfile
import zlib

INVALID = 2


def wav(bits):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(22050)
        if bits == 8:
            w.writeframes(bytes(128 + int(100 * math.sin(i / 9)) for i in range(5000)))
        else:
            w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(i / 9))) for i in range(5000)))
    return out.getvalue()


def png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(32)) for y in range(32))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def archive(kind):
    out = io.BytesIO()
    if kind == "tar":
        with tarfile.open(fileobj=out, mode="w") as t:
            data = wav(16)
            info = tarfile.TarInfo("\x01song.wav")  # a name whose first byte is 1
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    else:
        with zipfile.ZipFile(out, "w") as z:
            z.writestr("song.wav", wav(16))
    return out.getvalue()


def made_files(work):
    files = {
        "8-bit WAV": wav(8), "16-bit WAV": wav(16), "raw 16-bit sound": wav(16)[44:],
        "PNG image": png(), "gzip": gzip.compress(wav(16)), "tar archive": archive("tar"),
        "zip archive": archive("zip"),
    }
    convert = shutil.which("convert")
    if convert:
        for ext in ("ico", "tga", "bmp", "gif", "jpg", "ppm", "tif"):
            path = os.path.join(work, "image." + ext)
            r = subprocess.run([convert, "-size", "48x48", "gradient:red-blue", path], capture_output=True)
            if r.returncode == 0:
                with open(path, "rb") as f:
                    files[ext.upper() + " image (ImageMagick)"] = f.read()
    else:
        print("ImageMagick is absent: only Python's files")
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", required=True)
    opts = parser.parse_args()
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    lib = ctypes.CDLL(opts.library)
    lib.pellidor_probe.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]
    lib.pellidor_open_memory.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_int32,
                                         ctypes.POINTER(ctypes.c_void_p)]
    lib.pellidor_open_file.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p)]
    failures = 0
    for what, data in made_files(opts.work).items():
        path = os.path.join(opts.work, "file.d00")
        with open(path, "wb") as f:
            f.write(data)
        handle = ctypes.c_void_p()
        results = (lib.pellidor_probe(data, len(data), b"file.d00"),
                   lib.pellidor_open_memory(data, len(data), b"file.d00", 44100, ctypes.byref(handle)),
                   lib.pellidor_open_file(path.encode(), 44100, ctypes.byref(handle)))
        ok = results == (0, INVALID, INVALID) and not handle.value
        failures += not ok
        print(f"{'ok' if ok else 'FAILED'}: {what} (first byte {data[0]:#04x}): probe, opens {results}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
